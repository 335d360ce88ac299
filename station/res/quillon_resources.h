// The resources of Quillon: dialog templates, strings, the icon and the
// version record.
#pragma once

#include "dialogs/resources.h"
#include "resource.h"

extern const IconResource kQuillonIcon;

const ResourceModule& QuillonResources();
