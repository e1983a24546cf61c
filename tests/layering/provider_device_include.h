// A data provider that reaches up to the instrument, for the test that shows the layering check
// refusing it. Never compiled.
#pragma once

#include "dataproviders/DataProvider.h"
#include "device/Device.h"
