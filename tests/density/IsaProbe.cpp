// Prints the instruction-set paths the engine can run under DENSIMAP_ISA and
// the block of columns its vector code counts at once, for the CTest checks
// of the cap.

#include <cstdio>

#include "density/BitCount.h"
#include "density/Isa.h"

int main()
{
    for (const IsaPath& path : RunnableIsaPaths())
        std::printf("%s ", path.Name.c_str());
    std::printf("| active %s, %lld columns a block\n", ActiveIsaPath().c_str(),
                static_cast<long long>(BitBlockColumns()));
    return 0;
}
