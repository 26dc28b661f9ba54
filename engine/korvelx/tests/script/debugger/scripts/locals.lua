-- Reads and writes through the locals environment G.
value = "global value"
flag = "global flag"
function probe()
  local value = 10
  local flag = false
  local seen = G.value
  G.value = 11
  G.fresh = 5
  return seen, value, G.flag, fresh
end
