// TC_REGISTRY_ACCESS(Class), written inside a class, lets its registration (TC_REGISTER in
// its .cpp, scene/registry.h) name its private members. A class's header needs only this,
// not the whole registry. Depends on nothing.
#pragma once

namespace tc {
template <class C>
class TypeBuilder;
}  // namespace tc

#define TC_REGISTRY_ACCESS(Class) friend void tcRegisterType(::tc::TypeBuilder<Class>& t)
