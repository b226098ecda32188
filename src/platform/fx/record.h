// What animation and effect events name: an object by its path from its root
// ("Cube/Face 2/Switch"), so a scenario report tells apart two toys of the same name.
// Depends on gameobject.h.
#pragma once

#include "platform/core/gameobject.h"

#include <string>

namespace tc {

inline std::string ObjectPath(const GameObject& go) {
    std::string path = go.name();
    for (const Transform* t = go.transform()->parent(); t; t = t->parent()) path = t->gameObject()->name() + "/" + path;
    return path;
}

}  // namespace tc
