/*
 * Reads a file's start in one pass; capacity must be at least 1, for the terminator.
 */
#include "small_file.h"

#include <cstdio>

bool readSmallFile(const char* name, char* text, std::size_t capacity)
{
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) {
        return false;
    }
    const std::size_t length = std::fread(text, 1, capacity - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return length > 0;
}
