// Everything a filter written against the DirectShow base classes includes.
#pragma once

#include "mediatype/media_type.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/critsec.h"
#include "platform/dshow/input_pin.h"
#include "platform/dshow/output_pin.h"
#include "platform/dshow/pos_pass_thru.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/setup.h"
#include "platform/dshow/sink.h"
#include "platform/dshow/source.h"
#include "platform/dshow/transform_filter.h"
#include "platform/dshow/unknown.h"
