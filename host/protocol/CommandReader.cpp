// CommandReader: to be written
