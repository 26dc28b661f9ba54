#include "korvelx/utility/files/path.h"

#include <vector>

namespace kvl {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool has_drive_prefix(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }
} // namespace

void normalize_path_into(const std::string& path, std::string& result, bool trailing, bool leading, char replaced,
                         char separator) {
    result.clear();
    result.reserve(path.size() + 1);
    size_t i = 0;
    bool drive = false;
    if (has_drive_prefix(path)) {
        result.append(path, 0, 2);
        drive = true;
        i = 2;
    }
    for (; i < path.size(); ++i) {
        char c = path[i];
        if (c == replaced)
            c = separator;
        if (c == separator) {
            if (!result.empty() && result.back() == separator)
                continue;
            if (result.empty() && !drive && !leading)
                continue;
        }
        result.push_back(c);
    }
    if (result.empty())
        return;
    if (result.back() == separator) {
        if (!trailing)
            result.pop_back();
    } else if (trailing) {
        result.push_back(separator);
    }
}

std::string normalize_path(const std::string& path, bool trailing, bool leading) {
    std::string result;
    normalize_path_into(path, result, trailing, leading, '/', '\\');
    return result;
}

std::string combine_paths(const std::string& base, const std::string& relative) {
    std::string b = normalize_path(base, true, true);
    std::string r = normalize_path(relative, true, true);
    bool leading = !b.empty() && b[0] == '\\';
    if ((!r.empty() && r[0] == '\\') || has_drive_prefix(r)) {
        b = r;
        r.clear();
        leading = !b.empty() && b[0] == '\\';
    }

    std::vector<std::string> components;
    auto walk = [&components](const std::string& text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\\', start);
            if (end == std::string::npos)
                end = text.size();
            std::string piece = text.substr(start, end - start);
            start = end + 1;
            if (piece.empty() || piece == ".")
                continue;
            if (piece == "..") {
                if (!components.empty())
                    components.pop_back();
                continue;
            }
            components.push_back(std::move(piece));
        }
    };
    walk(b);
    walk(r);

    std::string result = leading ? "\\" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result += '\\';
        result += components[i];
    }
    return result;
}

std::string parent_directory(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string path_directory(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(0, at + 1);
}

std::string path_file_name(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string remove_extension(const std::string& text) {
    size_t at = text.rfind('.');
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string extension(const std::string& text) {
    size_t at = text.rfind('.');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    bool dir_ends = is_separator(directory.back());
    bool name_starts = !name.empty() && is_separator(name.front());
    if (dir_ends && name_starts)
        return directory.substr(0, directory.size() - 1) + name;
    if (!dir_ends && !name_starts)
        return directory + "\\" + name;
    return directory + name;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace kvl
