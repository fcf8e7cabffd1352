// The component name under which the file, path, launch and base64 utilities
// write their log lines.
#pragma once

constexpr const char kNativeUtilsComponent[] = "Native-Utils";
