return "core"
