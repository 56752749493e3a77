// FolderListing: to be written
