// Makes mimalloc the global allocator of the program this file is linked
// into: operator new and delete go to mimalloc here, and malloc and free go
// to it because the program links libmimalloc, which overrides them.
#include <mimalloc-new-delete.h>
