// The commissioning record as a document: its lines (Commission::RecordLines)
// laid out as PDF. The export itself (the note, the file dialog, PDF or JSON)
// is Diagnostics' (ui/ToolWindows.h), in RecordExport.cpp.
#pragma once

#include <QByteArray>
#include <vector>

#include "commission/CommissioningRecord.h"

class QFont;

namespace Ui {

// The record's lines laid out on A4 pages in font's typeface (its glyphs
// embedded, so that Chinese shows wherever the file is opened); the PDF's
// bytes, empty if Qt could not make them.
QByteArray RecordPdf(const std::vector<Commission::RecordLine>& lines, const QFont& font);

}  // namespace Ui
