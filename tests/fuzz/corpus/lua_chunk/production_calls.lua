PRODUCTION(print("only in development", f(1, 2)))
local PRODUCTION_x = 1
PRODUCTION = PRODUCTION or nil
function g() PRODUCTION((1 + (2 * 3))) return PRODUCTION_x end
return g()
