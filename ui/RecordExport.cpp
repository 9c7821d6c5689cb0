/*
 * Saves the commissioning record as PDF or JSON, together with the window's line settings and a
 * note from the operator. AskAndExportRecord asks for the note and the path, ExportRecord picks
 * the format by the path's ending, and Write takes the finished content. For a PDF, RecordPdf lays
 * out a flat list of lines from top to bottom in the writer's own units. One cursor, y, is shared
 * by the kinds of line and the page breaks, so each block asks for room before it draws and moves
 * y on afterwards.
 */
#include "ui/RecordExport.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>

#include "commission/SearchLine.h"
#include "modbus/TrafficTexts.h"
#include "ui/BuildInfo.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindowCommon.h"
#include "ui/ToolWindows.h"
#include "ui/frmUser.h"

namespace Ui {

// ---------------------------------------------------------------------------
// The record's export (Diagnostics)

Commission::ExportContext Diagnostics::Context(const QString& note) const {
    // The line settings are what the boxes read at the moment of the export, not values asked of
    // the connection.
    Commission::ExportContext context;
    context.time = std::chrono::system_clock::now();
    context.programVersion = RS485_VERSION;
    context.port = window_.ComboCom->currentText().toStdString();
    context.baud = window_.Combobps->currentText().toStdString();
    // The parity by its name, as rs485ctl gives it: the entry chosen, or the
    // one whose text the box shows; a text typed in as it is.
    const QComboBox& parity = *window_.ComboPary;
    // currentIndex is -1 when no entry is chosen; findText then looks for an entry with the same
    // text and gives -1 again if there is none.
    const int entry =
        parity.currentIndex() >= 0 ? parity.currentIndex() : parity.findText(parity.currentText());
    // Relies on the box listing the parities in the order of kParities; an index beyond that table
    // falls back to the box's text.
    context.parity = entry >= 0 && entry < static_cast<int>(std::size(Commission::kParities))
                         ? std::string(Commission::ParityName(
                               Commission::kParities[static_cast<std::size_t>(entry)]))
                         : parity.currentText().toStdString();
    context.note = note.toStdString();
    return context;
}

// The path is used as it is given: one ending in .pdf, in either case, makes a PDF, and any other,
// such as "a.txt", gets JSON.
std::string Diagnostics::ExportRecord(const QString& path, const QString& note) {
    const Commission::ExportContext context = Context(note);
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return Write(path, Commission::RecordJson(record_, context));
    // Made in memory, then written whole like the JSON.
    const QByteArray pdf = RecordPdf(Commission::RecordLines(record_, context), window_.font());
    // RecordPdf returns nothing when the painter could not begin or end; Write has not been called
    // by then.
    if (pdf.isEmpty())
        return Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "无法生成 PDF")).toStdString();
    return Write(path, pdf.toStdString());
}

void Diagnostics::ExportRecordInteractively() {
    // When the line is held, the dialogs come later, and the record is exported as it stands once
    // they have been answered.
    OpenOutsideWaits(this, [this] { AskAndExportRecord(); });
}

void Diagnostics::AskAndExportRecord() {
    bool ok = false;
    const QString note = QInputDialog::getMultiLineText(
        &window_, QCoreApplication::translate("Ui::ToolWindows", "导出调试记录"),
        QCoreApplication::translate("Ui::ToolWindows", "备注："), QString(), &ok);
    // ok tells a cancelled dialog from an empty note, which is a valid answer.
    if (!ok) return;
    const QString pdfFilter = QStringLiteral("PDF (*.pdf)");
    const QString jsonFilter = QStringLiteral("JSON (*.json)");
    // Goes in as the filter preselected and comes back as the one the operator picked.
    QString filter = pdfFilter;
    QString path = QFileDialog::getSaveFileName(
        &window_, QCoreApplication::translate("Ui::ToolWindows", "导出调试记录"),
        StampedPath(QT_TRANSLATE_NOOP("Ui::ToolWindows", "调试记录-%1.pdf")),
        pdfFilter + QStringLiteral(";;") + jsonFilter, &filter);
    if (path.isEmpty()) return;
    // The name's extension says the format; without one, the filter chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only these two endings count: "unit.v2" has the suffix "v2" and becomes "unit.v2.pdf" under
    // the PDF filter. The suffix was lowered first, so "A.PDF" stays as it is, in line with
    // ExportRecord's test.
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("json"))
        path += filter == jsonFilter ? QStringLiteral(".json") : QStringLiteral(".pdf");
    ReportFailure(&window_, ExportRecord(path, note));
}
// ---------------------------------------------------------------------------
// The record as PDF

QByteArray RecordPdf(const std::vector<Commission::RecordLine>& lines, const QFont& font) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    // Set before any font is measured or the painter begins, since the metrics and the millimetre
    // factor below depend on it.
    writer.setResolution(300);
    writer.setCreator(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "485调试软件")) +
                      QStringLiteral(" " RS485_VERSION));
    const auto title = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.kind == Commission::RecordLine::Kind::Title;
    });
    if (title != lines.end()) writer.setTitle(Q(title->label));

    QPainter painter;
    if (!painter.begin(&writer)) return {};
    const auto sized = [&font](double points, bool bold) {
        QFont f = font;
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    };
    const QFont titleFont = sized(16, true);
    const QFont headingFont = sized(12, true);
    const QFont bodyFont = sized(10.5, false);
    const QFont detailFont = sized(8.5, false);
    const QColor grey(100, 100, 100);
    // Writer units in a millimetre: 300 / 25.4 is about 11.8, so 2 mm come to 23 after the cast.
    const double mm = writer.resolution() / 25.4;
    const QRect page = painter.viewport();  // the printable area, margins off
    const int footerHeight = QFontMetrics(detailFont, &writer).height() + static_cast<int>(2 * mm);
    // Body text ends here; the strip below is kept for the page number.
    const int bottom = page.height() - footerHeight;

    // The label column fits the longest label; the value column after it.
    int labelWidth = 0;
    // Measured for the writer, not the screen, whose metrics would not match its resolution.
    // Without any field, only the 6 mm gap remains.
    for (const auto& line : lines)
        if (line.kind == Commission::RecordLine::Kind::Field)
            labelWidth = std::max(labelWidth,
                                  QFontMetrics(bodyFont, &writer).horizontalAdvance(Q(line.label)));
    labelWidth += static_cast<int>(6 * mm);
    const int valueWidth = static_cast<int>(48 * mm);
    const int detailLeft = labelWidth + valueWidth;

    int pageNumber = 1;
    // Captures by reference, so it prints the number the page has when it is called.
    const auto footer = [&] {
        painter.setFont(detailFont);
        painter.setPen(grey);
        painter.drawText(QRect(0, bottom, page.width(), footerHeight),
                         Qt::AlignRight | Qt::AlignBottom,
                         Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "第 %1 页")).arg(pageNumber));
    };
    int y = 0;
    // Room for a block of the given height, on a new page if this one is full.
    const auto room = [&](int height) {
        // With bottom at 3000 and y at 2950, a block of 60 would reach 3010 and goes to a new
        // page. At y == 0 it stays, or a block taller than the page would leave a blank page
        // before it.
        if (y + height <= bottom || y == 0) return;
        // The number must go on before newPage, since a page left behind can't be painted any
        // more.
        footer();
        writer.newPage();
        ++pageNumber;
        y = 0;
    };
    for (const auto& line : lines) {
        switch (line.kind) {
            case Commission::RecordLine::Kind::Title: {
                painter.setFont(titleFont);
                painter.setPen(Qt::black);
                const int h = painter.fontMetrics().height();
                room(h);
                painter.drawText(QRect(0, y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                y += h + static_cast<int>(3 * mm);
                break;
            }
            case Commission::RecordLine::Kind::Heading: {
                painter.setFont(headingFont);
                const int h = painter.fontMetrics().height();
                // The gap comes before the test for room, so it counts towards the page's end and
                // is dropped when a new page sets y to 0.
                y += static_cast<int>(4 * mm);
                // A heading stays with at least its first field.
                room(h + static_cast<int>(2 * mm) + QFontMetrics(bodyFont, &writer).height());
                painter.setPen(Qt::black);
                painter.drawText(QRect(0, y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                y += h + static_cast<int>(mm);
                painter.setPen(QPen(QColor(160, 160, 160), mm / 4));
                painter.drawLine(0, y, page.width(), y);
                y += static_cast<int>(1.5 * mm);
                break;
            }
            case Commission::RecordLine::Kind::Field: {
                painter.setFont(bodyFont);
                const int h = painter.fontMetrics().height() + static_cast<int>(mm);
                room(h);
                painter.setPen(Qt::black);
                painter.drawText(QRect(0, y, labelWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                painter.drawText(QRect(labelWidth, y, valueWidth, h),
                                 Qt::AlignLeft | Qt::AlignVCenter, Q(line.value));
                if (!line.detail.empty()) {
                    painter.setFont(detailFont);
                    painter.setPen(grey);
                    // The detail shares the row's height, so its smaller text is centred on the
                    // line of the value.
                    painter.drawText(QRect(detailLeft, y, page.width() - detailLeft, h),
                                     Qt::AlignLeft | Qt::AlignVCenter, Q(line.detail));
                }
                y += h;
                break;
            }
            case Commission::RecordLine::Kind::Text: {
                painter.setFont(bodyFont);
                painter.setPen(Qt::black);
                // A long note goes on over as many pages as it needs, line by line.
                for (const QString& paragraph : Q(line.label).split(QLatin1Char('\n'))) {
                    // Given the writer as its device, the layout breaks the rows at the widths
                    // they have in the PDF.
                    QTextLayout layout(paragraph, bodyFont, &writer);
                    layout.beginLayout();
                    for (QTextLine row = layout.createLine(); row.isValid();
                         row = layout.createLine())
                        row.setLineWidth(page.width());
                    layout.endLayout();
                    // A paragraph that gives no row still takes the height of one, which keeps a
                    // gap in the note.
                    if (layout.lineCount() == 0) y += QFontMetrics(bodyFont, &writer).height();
                    for (int i = 0; i < layout.lineCount(); ++i) {
                        const QTextLine row = layout.lineAt(i);
                        // Asked for each row, not for the paragraph, so a break can fall between
                        // two rows.
                        room(static_cast<int>(row.height()));
                        // draw adds the row's own position within the layout; taking row.y() off
                        // puts it at the page's y, also after a break in mid-paragraph.
                        row.draw(&painter, QPointF(0, y - row.y()));
                        y += static_cast<int>(row.height());
                    }
                }
                y += static_cast<int>(mm);
                break;
            }
        }
    }
    // Page breaks number the pages they finish, so the last page, or the single one, gets its
    // number here.
    footer();
    // Ending the painter completes the document in the buffer; bytes is not a whole PDF before
    // that.
    if (!painter.end()) return {};
    return bytes;
}

}  // namespace Ui
