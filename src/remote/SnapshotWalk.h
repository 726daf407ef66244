// Walking a registry of triggers while firing them: a fired entry may open a
// modal box (which runs the event loop and can re-enter the walk) or delete
// other entries, so the walk runs over a copy and fires an entry only while
// it is still registered. Free of the toolkit so it is tested under ASan.
#pragma once

#include <algorithm>
#include <list>
#include <vector>

// fire(entry) returns false to end the walk.
template <class T, class Fire> void WalkSnapshot(const std::list<T*>& live, Fire&& fire)
{
    const std::vector<T*> snapshot(live.begin(), live.end());
    for (T* entry : snapshot) {
        if (std::find(live.begin(), live.end(), entry) == live.end()) continue;
        if (!fire(entry)) return;
    }
}
