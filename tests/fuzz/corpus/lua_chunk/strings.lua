local s = [[long
string]] .. "esc\n\065" -- comment
--[==[ block ]==]
while true do break end
repeat local x = 0x1F until x
