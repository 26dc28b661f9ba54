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
