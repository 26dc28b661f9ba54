local t = {1, 2, x = "y"}
function f(a, ...) return a + #t, ... end
for i = 1, 10 do t[i] = i * 2.5 end
return f(1)
