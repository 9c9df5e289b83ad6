#pragma once
// Runs a test's body once on every instruction-set path of the engine that
// this machine can run, so that each path is compared with the reference.

#include <gtest/gtest.h>

#include "density/Isa.h"

template <class Body>
void ForEachIsaPath(const Body& body)
{
    for (const IsaPath& path : RunnableIsaPaths()) {
        SCOPED_TRACE("instruction set " + path.Name);
        const PinnedIsaPath pinned(path);
        body();
    }
}
