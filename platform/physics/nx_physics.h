#pragma once
// The whole physics layer.
#include "platform/physics/nx_cooking.h"
#include "platform/physics/nx_sdk.h"
#include "platform/physics/memory_streams.h"
