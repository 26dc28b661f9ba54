local speed = 4
return speed * 2
