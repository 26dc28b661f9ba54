-- Stepped through by the debugger tests: the line numbers matter.
function run(n)
  local a = n
  local b = leaf(a)
  local c = b * 2
  return c
end
function leaf(x)
  local y = x + 1
  return y
end
function count(n)
  if n == 0 then return 0 end
  local rest = count(n - 1)
  return rest + 1
end
