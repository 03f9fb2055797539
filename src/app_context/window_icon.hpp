#pragma once
// The default window icon of the application context: the application's mark as a
// 32 x 32 RGBA image (4,096 bytes, rows from the top, straight alpha), drawn when the
// program is compiled. A light cream tile with rounded corners inside a two-pixel
// transparent margin, a dark right-angle mark two pixels thick in the top-left, top-right
// and bottom-left corners, and a red-orange square six pixels wide in the bottom-right.
// No native window carries it on Linux; it stays a member of the context. A pure
// function, safe on any thread.

#include "platform/image/image_codec.hpp"

namespace tarnwick::app_context {

platform::image::Rgba default_window_icon();

}  // namespace tarnwick::app_context
