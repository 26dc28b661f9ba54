#pragma once
// FileTreeWalker: a depth-first walk of a tree of the virtual file system.
// The current entry is the top of a stack of paths; a step replaces a
// directory on top by its files and then its directories ("/" between the
// directory's path and each name), so the directory listed last is examined
// first. Setting the skip flag before a step leaves the current directory
// unopened.
#include <string>
#include <vector>

class FileTreeWalker {
public:
    // The walk starts with the stack holding start; the first next() opens it.
    explicit FileTreeWalker(const std::string& start);

    // Advances the walk; whether entries remain.
    bool next();

    // The top of the stack, or an empty text when the walk has ended.
    const std::string& current() const;
    void set_skip(bool skip) { _skip = skip; }

private:
    std::vector<std::string> _stack;
    bool _skip = false;
};
