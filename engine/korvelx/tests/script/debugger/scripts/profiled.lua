-- Functions the profiler tests record.
function update()
  local pick = function() return string.len end
  local length = pick()("abc")
  return length
end

function this_function_name_is_forty_characters_x() return 1 end

odd = {}
odd["tom & jerry <\"friends\">"] = function() return 2 end

function leaf() return 3 end

function frame()
  this_function_name_is_forty_characters_x()
  odd["tom & jerry <\"friends\">"]()
end

function many(n)
  for i = 1, n do leaf() end
end
