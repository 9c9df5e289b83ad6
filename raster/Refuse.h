#pragma once
// How the readers and writers of files give the reason of a failure.

#include <string>
#include <utility>

// False, with `reason` in `why` when the caller asked for one.
inline bool Refuse(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}
