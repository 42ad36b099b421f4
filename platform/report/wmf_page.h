// One page as a Windows Metafile (placeable, one logical unit per
// thousandth of an inch), written with libUEMF: one text record per placed
// text, in the page's own positions.
#pragma once

#include <string>

#include "platform/report/page_painter.h"

namespace kvpl3::report {

// Writes the page; returns an empty text on success, else the reason.
std::string writeWmf(const std::string& path, const PageImage& page);

// Texts of a metafile are 8-bit: UTF-8 becomes Windows-1252 (Latin-1 for
// the characters this report uses); a character it lacks becomes '?'.
std::string toWindows1252(const std::string& utf8);

}  // namespace kvpl3::report
