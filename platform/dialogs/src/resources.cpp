/*
 * Finds resources by identifier with a linear scan of each table. The first entry with a matching
 * id wins, so a duplicate id hides later entries. Null means there is no entry with that id.
 */
#include "dialogs/resources.h"

namespace {

template <typename T>
const T* findById(std::span<const T> table, UINT id) {
  for (const T& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate* ResourceModule::FindDialog(UINT id) const { return findById(dialogs, id); }
const StringResource* ResourceModule::FindString(UINT id) const { return findById(strings, id); }
const IconResource* ResourceModule::FindIcon(UINT id) const { return findById(icons, id); }
