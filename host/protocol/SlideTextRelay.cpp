// SlideTextRelay: to be written
