// The host layer: the platform services the suite calls, standing in for the device.
#pragma once

#include "host/base/Types.h"
#include "host/clipboard/Clipboard.h"
#include "host/files/Files.h"
#include "host/modules/Modules.h"
#include "host/registry/Registry.h"
#include "host/system/System.h"
#include "host/system/SystemInfo.h"
#include "host/system/WideChar.h"
#include "host/windows/Windows.h"
#include "host/input/Input.h"
#include "host/graphics/Gdi.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/Imaging.h"
#include "host/resources/Resources.h"
#include "host/dialogs/Dialogs.h"
