local menu = { title = "Main" }
return menu
