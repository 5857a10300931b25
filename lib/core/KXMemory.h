#pragma once
// Memory the allocator keeps cached after many objects are freed at once (thousands of sessions
// expiring) goes back to the system: otherwise the process keeps its peak size for good.
void KXReleaseFreeMemory();
