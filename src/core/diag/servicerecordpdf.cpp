/*
 * Lays out a service record's content as an A4 PDF. draw goes through the sections top to bottom
 * with PageFlow, which tracks the vertical position, breaks pages, and draws each page's head and
 * foot; wrapped splits texts into lines that fit a width. The sections come in a fixed order:
 * device, order and findings, readings, and setup. Then come the last visit when known, the
 * writes, the before and after of the last write when known, and the signatures. The status print
 * follows as an appendix on a page of its own. Each foot names the total page count, so render
 * draws the record twice: the first pass only counts the pages.
 */
#include "core/diag/servicerecordpdf.h"

#include "core/system/filewriter.h"

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextLayout>

namespace {

// All lengths are in device pixels at this resolution; mm converts millimetres, so the 18 mm
// margin is 18 / 25.4 × 300 ≈ 212.6 pixels.
constexpr int Resolution = 300; // dots per inch of the drawing
constexpr double MarginMm = 18.0;
constexpr double LogoHeightMm = 10.0;
// Used three times: at the left of every page head, beside the logo on the first page, and in the
// PDF's title.
constexpr const char *Title = "Servicebericht KT 290";
constexpr const char *PageLabel = "Seite %1 von %2";
constexpr const char *Creator = "vtk290";

constexpr const char *DeviceHeading = "Gerät";
constexpr const char *OrderHeading = "Auftrag";
constexpr const char *ReadingsHeading = "Messwerte beim Auslesen am %1";
constexpr const char *SetupHeading = "Einstellung im Gerät";
constexpr const char *NoSetup = "Das Gerät hat im Statusbericht vom %1 kein Setup gesendet.";
constexpr const char *ChangesHeading = "Setup vor und nach dem Schreiben am %1";
constexpr const char *ChangesSource =
    "vorher: Sicherung des Geräte-Setups vor dem Schreiben am %1; nachher: Setup-Ausdruck des "
    "Geräts (\"spr\") im Statusbericht vom %2; geänderte Felder mit *";
constexpr const char *ChangesColumns[] = {"Feld", "vorher", "nachher"};
constexpr const char *SignatureHeading = "Unterschriften";
constexpr const char *Signatures[] = {"Ort, Datum, Unterschrift Techniker",
                                      "Ort, Datum, Unterschrift Kunde"};
constexpr const char *AppendixHeading = "Anhang: Statusausdruck des Geräts vom %1";
constexpr const char *LastVisitHeading = "Letzter Besuch";
constexpr const char *LastVisitSame = "am %1; das Setup ist seither unverändert.";
constexpr const char *LastVisitChanged = "am %1; seither geänderte Felder des Setups:";
constexpr const char *LastVisitColumns[] = {"Feld", "beim letzten Besuch", "im Statusbericht"};
constexpr const char *WritesHeading = "Setup in das Gerät geschrieben (seit dem Programmstart)";
constexpr const char *NoWrites = "Das Programm hat seit seinem Start kein Setup in dieses Gerät "
                                 "geschrieben.";
constexpr const char *WritesColumns[] = {"Zeit", "Vorgang", "Sicherung vorher"};
// Used when complete() holds, with the total; every other write takes the following text, with
// sent and total.
constexpr const char *WriteComplete = "vollständig: %1 Befehle, gespeichert (\"swr1\")";
constexpr const char *WriteCut =
    "abgebrochen nach %1 von %2 Befehlen, nicht gespeichert (kein \"swr1\"): das Setup im Gerät "
    "kann unvollständig sein";
// Shown in the backup column for a write that has no backup path.
constexpr const char *NoBackup = "keine Sicherung";
constexpr const char *Unknown = "–";

QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

QString orDash(const QString &value) {
    return value.trimmed().isEmpty() ? text(Unknown) : value;
}

double mm(double millimetres) {
    return millimetres / 25.4 * Resolution;
}

QFont font(double points, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The lines a text takes in the given width: broken at blanks where it can, inside a word where
// a word alone is wider; nothing is cut. Line breaks in the text begin new lines.
QStringList wrapped(const QString &text, const QFont &font, QPaintDevice *device, double width) {
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The text is cut from the paragraph by the line's own start and length; blanks left
            // at the break are dropped from the stored line.
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines << part;
        }
        layout.endLayout();
        // When the layout gave no line for a paragraph, an empty one is added, so every paragraph
        // takes at least one line.
        if (lines.size() == before)
            lines << QString();
    }
    return lines;
}

// Draws from top to bottom and begins a new page where the page is full. Every page carries the
// device's identity at its top and its number of the whole at its foot; a table that goes on on
// the next page repeats its section's title and its head there.
class PageFlow final {
public:
    // The drawing area is the page less its margins at the record's resolution; it is moved to 0,0
    // because the painter's coordinates start at the margin.
    PageFlow(QPdfWriter &writer, QPainter &painter, QString head, int totalPages)
        : m_writer(writer)
        , m_painter(painter)
        , m_area(m_writer.pageLayout().paintRectPixels(Resolution))
        , m_head(std::move(head))
        , m_total(totalPages) {
        m_area.moveTo(0, 0);
        startPage();
    }

    double width() const { return m_area.width(); }
    double y() const { return m_y; }
    int page() const { return m_page; }

    // Room is measured down to the footer strip, so content never reaches the page number.
    bool fits(double height) const { return m_y + height <= m_area.height() - footerHeight(); }

    // Room for `height` more, or a new page.
    void need(double height) {
        if (!fits(height))
            newPage();
    }

    void newPage() {
        m_writer.newPage();
        ++m_page;
        startPage();
    }

    void advance(double height) { m_y += height; }

    // A text, wrapped to the width; a long one goes on on the next page line by line.
    // `keepWithLast`: room kept below the last line for what must stay with it.
    void line(const QString &text, const QFont &font, double indent = 0, double keepWithLast = 0) {
        m_painter.setFont(font);
        const double height = QFontMetricsF(font, &m_writer).height();
        const QStringList lines = wrapped(text, font, &m_writer, width() - indent);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            need(i + 1 == lines.size() ? height + keepWithLast : height);
            m_painter.drawText(QRectF(indent, m_y, width() - indent, height),
                               Qt::AlignLeft | Qt::AlignTop, lines.at(i));
            m_y += height;
        }
    }

    void heading(const QString &title) {
        const QFont f = font(11, true);
        // Room for three lines of the heading's font plus 12 mm: the heading is never left alone
        // at a page's foot without some lines under it.
        need(QFontMetricsF(f, &m_writer).height() * 3 + mm(12));
        advance(mm(2.5));
        line(title, f);
        advance(mm(1));
        // Remembered so that a table going on to a new page can repeat this title.
        m_section = title;
    }

    // A table with a grid; `widths` are the columns' shares of the width. Long cells wrap and
    // make their row higher. With `head`, the first row is the head, repeated on every page the
    // table goes on to. `keepWithLast`: room kept below the last two rows for what must stay
    // with them.
    void table(const QList<QStringList> &rows, const QList<double> &widths,
               const QList<bool> &bold = {}, bool head = false, double keepWithLast = 0) {
        // Rows are measured before any is drawn. Each cell is wrapped to its column's width less
        // the inner margins, and a row is as high as its tallest cell plus padding above and
        // below. For example, cells of 1 and 3 lines give 3 line heights plus 2 × 0.6 mm.
        const double padding = mm(0.6);
        const double lineHeight = QFontMetricsF(font(9), &m_writer).height();
        QList<QList<QStringList>> cells;
        QList<double> heights;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QList<QStringList> row;
            qsizetype lines = 1;
            for (qsizetype c = 0; c < widths.size(); ++c) {
                // A row with fewer cells than columns gets empty cells, and rows beyond the bold
                // list are drawn in regular type.
                row << wrapped(rows.at(r).value(c), font(9, bold.value(r)), &m_writer,
                               width() * widths.at(c) - mm(2.5));
                lines = std::max(lines, row.last().size());
            }
            cells << row;
            heights << lines * lineHeight + 2 * padding;
        }
        const auto drawRow = [&](qsizetype r) {
            m_painter.setFont(font(9, bold.value(r)));
            double x = 0;
            for (qsizetype c = 0; c < widths.size(); ++c) {
                const QRectF cell(x, m_y, width() * widths.at(c), heights.at(r));
                // Each cell is outlined by its own rectangle, which together form the grid; the
                // text starts 1.5 mm in and stops 1 mm before the right edge.
                m_painter.drawRect(cell);
                const QStringList &lines = cells.at(r).at(c);
                for (qsizetype i = 0; i < lines.size(); ++i)
                    m_painter.drawText(QRectF(x + mm(1.5), m_y + padding + i * lineHeight,
                                              cell.width() - mm(2.5), lineHeight),
                                       Qt::AlignLeft | Qt::AlignTop, lines.at(i));
                x += cell.width();
            }
            m_y += heights.at(r);
        };
        for (qsizetype r = 0; r < rows.size(); ++r) {
            double needed = heights.at(r);
            // With keepWithLast, each of the last two rows (never the head row) must fit together
            // with every row after it and the kept room. With 10 rows the check starts at row 8
            // and asks for rows 8 and 9 plus keepWithLast, so the last two rows move together with
            // what follows.
            if (keepWithLast > 0 && r >= std::max<qsizetype>(head ? 1 : 0, rows.size() - 2)) {
                needed = keepWithLast;
                for (qsizetype rest = r; rest < rows.size(); ++rest)
                    needed += heights.at(rest);
            }
            if (!fits(needed)) {
                newPage();
                // On a continued table the section title is repeated with a continuation note,
                // then the head row. A break before row 0 repeats neither.
                if (r > 0) {
                    line(m_section + QStringLiteral(" (Fortsetzung)"), font(9, true));
                    advance(mm(1));
                    if (head)
                        drawRow(0);
                }
            }
            drawRow(r);
        }
    }

private:
    // 8 mm, about 94.5 pixels at 300 dpi; the page label is aligned to its bottom.
    double footerHeight() const { return mm(8); }

    // The caller's font is restored after the head and foot are drawn, because the flow may be in
    // the middle of a text or table when a new page starts.
    void startPage() {
        const QFont saved = m_painter.font();
        const QFont small = font(8);
        const double headHeight = QFontMetricsF(small, &m_writer).height();
        m_painter.setFont(small);
        m_painter.drawText(QRectF(0, 0, width(), headHeight), Qt::AlignLeft | Qt::AlignTop,
                           text(Title));
        m_painter.drawText(QRectF(0, 0, width(), headHeight), Qt::AlignRight | Qt::AlignTop,
                           m_head);
        m_painter.drawLine(QPointF(0, headHeight + mm(1)), QPointF(width(), headHeight + mm(1)));
        m_painter.drawText(QRectF(0, m_area.height() - footerHeight(), width(), footerHeight()),
                           Qt::AlignRight | Qt::AlignBottom,
                           text(PageLabel).arg(m_page).arg(m_total));
        m_painter.setFont(saved);
        // Content starts 4 mm below the head line's text, 3 mm below its rule.
        m_y = headHeight + mm(4);
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QRectF m_area;
    QString m_head;
    int m_total;
    double m_y = 0;
    int m_page = 1;
    QString m_section;
};

QList<QStringList> pairRows(const QList<QPair<QString, QString>> &pairs) {
    QList<QStringList> rows;
    // Empty or blank values show as the dash in the second column.
    for (const auto &[label, value] : pairs)
        rows << QStringList{label, orDash(value)};
    return rows;
}

// Draws the whole record; gives the number of pages it took.
int draw(QIODevice &device, const ServiceRecordContent &content, int totalPages) {
    // A new writer for each pass, so each pass starts at page 1 with its own output.
    QPdfWriter writer(&device);
    writer.setResolution(Resolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm),
                                     QPageLayout::Millimeter));
    writer.setTitle(text(Title) + QStringLiteral(" – F.Nr ") + content.serialNumber);
    writer.setCreator(text(Creator));

    QPainter painter(&writer);
    PageFlow flow(writer, painter, content.identityLine(), totalPages);
    const QFont body = font(9);

    QSvgRenderer logo(QStringLiteral(":/record/logo.svg"));
    // A logo without a size falls back to a 4:1 box, which keeps the width computation defined.
    // The logo is 10 mm high and as wide as its aspect gives, and the title starts 6 mm to its
    // right.
    const QSizeF logoSize =
        logo.defaultSize().isEmpty() ? QSizeF(4, 1) : QSizeF(logo.defaultSize());
    const double logoHeight = mm(LogoHeightMm);
    const double logoWidth = logoHeight * logoSize.width() / logoSize.height();
    logo.render(&painter, QRectF(0, flow.y(), logoWidth, logoHeight));
    painter.setFont(font(16, true));
    painter.drawText(
        QRectF(logoWidth + mm(6), flow.y(), flow.width() - logoWidth - mm(6), logoHeight),
        Qt::AlignVCenter | Qt::AlignLeft, text(Title));
    flow.advance(logoHeight + mm(2));

    flow.heading(text(DeviceHeading));
    flow.table(
        pairRows({{QStringLiteral("Typ"), content.deviceType},
                  {QStringLiteral("F.Nr"), content.serialNumber},
                  {QStringLiteral("SW-Version"), content.swVersion},
                  {QStringLiteral("HW-Version"), content.hwVersion},
                  {QStringLiteral("Gelesen am"), ServiceRecordContent::dateText(content.readAt)}}),
        {0.35, 0.65});

    const ServiceRecordForm &form = content.form;
    flow.heading(text(OrderHeading));
    flow.table(pairRows({{QStringLiteral("Kunde"), form.customer},
                         {QStringLiteral("Standort / Messstelle"), form.site},
                         {QStringLiteral("Auftragsnummer"), form.order},
                         {QStringLiteral("Techniker"), form.technician},
                         {QStringLiteral("Ergebnis"), form.resultText()}}),
               {0.35, 0.65});
    flow.advance(mm(1.5));
    flow.line(QStringLiteral("Befund und durchgeführte Arbeiten:"), font(9, true));
    // Each line of the findings is its own paragraph, indented 3 mm; blank lines and empty
    // findings show the dash.
    for (const QString &line : form.findings.trimmed().split(QLatin1Char('\n')))
        flow.line(orDash(line), body, mm(3));

    flow.heading(text(ReadingsHeading).arg(ServiceRecordContent::dateText(content.readAt)));
    // Empty readings mean that takeReadings put the reason in readingsNote.
    if (content.readings.isEmpty())
        flow.line(content.readingsNote, body);
    else
        flow.table(pairRows(content.readings), {0.35, 0.65});

    flow.heading(text(SetupHeading));
    flow.line(content.setupSource, font(8.5));
    flow.advance(mm(1));
    if (content.setup.isEmpty())
        flow.line(text(NoSetup).arg(ServiceRecordContent::dateText(content.reportAt)), body);
    else
        flow.table(pairRows(content.setup), {0.45, 0.55});

    // An invalid lastVisitAt leaves out the whole section.
    if (content.lastVisitAt.isValid()) {
        flow.heading(text(LastVisitHeading));
        const QString when = ServiceRecordContent::dateText(content.lastVisitAt);
        if (content.sinceLastVisit.isEmpty()) {
            flow.line(text(LastVisitSame).arg(when), body);
        } else {
            flow.line(text(LastVisitChanged).arg(when), body);
            flow.advance(mm(1));
            QList<QStringList> rows{
                {text(LastVisitColumns[0]), text(LastVisitColumns[1]), text(LastVisitColumns[2])}};
            QList<bool> bold{true};
            for (const ServiceRecordChange &change : content.sinceLastVisit) {
                rows << QStringList{change.field, orDash(change.before), orDash(change.after)};
                bold << false;
            }
            // keepWithLast 0: nothing has to stay with this table.
            flow.table(rows, {0.4, 0.3, 0.3}, bold, true, 0);
        }
    }

    // The signatures stay with the block above them: its last lines go with them to a new page.
    const double signatures = mm(34);
    // The signature room is kept below the last block before them: below the writes when no
    // before/after table follows, otherwise below that table.
    const bool changes = content.writtenAt.isValid();
    flow.heading(text(WritesHeading));
    if (content.writes.isEmpty()) {
        flow.line(text(NoWrites), body, 0, changes ? 0 : signatures);
    } else {
        QList<QStringList> rows{
            {text(WritesColumns[0]), text(WritesColumns[1]), text(WritesColumns[2])}};
        QList<bool> bold{true};
        for (const ServiceRecordWrite &write : content.writes) {
            const bool whole = write.complete();
            rows << QStringList{ServiceRecordContent::dateText(write.at),
                                whole ? text(WriteComplete).arg(write.total)
                                      : text(WriteCut).arg(write.sent).arg(write.total),
                                write.backupPath.isEmpty()
                                    ? text(NoBackup)
                                    : QDir::toNativeSeparators(write.backupPath)};
            // Incomplete writes are set in bold.
            bold << !whole;
        }
        flow.table(rows, {0.22, 0.4, 0.38}, bold, true, changes ? 0 : signatures);
    }

    if (changes) {
        flow.heading(text(ChangesHeading).arg(ServiceRecordContent::dateText(content.writtenAt)));
        flow.line(text(ChangesSource)
                      .arg(ServiceRecordContent::dateText(content.writtenAt),
                           ServiceRecordContent::dateText(content.reportAt)),
                  font(8.5));
        flow.advance(mm(1));
        QList<QStringList> rows{
            {text(ChangesColumns[0]), text(ChangesColumns[1]), text(ChangesColumns[2])}};
        QList<bool> bold{true};
        for (const ServiceRecordChange &change : content.changes) {
            const bool changed = change.changed();
            // Changed fields get the star and bold type; build lists unchanged fields too.
            rows << QStringList{changed ? change.field + QStringLiteral(" *") : change.field,
                                orDash(change.before), orDash(change.after)};
            bold << changed;
        }
        flow.table(rows, {0.4, 0.3, 0.3}, bold, true, signatures);
    }

    // Even without room kept above, the whole signature block starts on one page.
    flow.need(signatures);
    flow.heading(text(SignatureHeading));
    flow.advance(mm(13));
    // Two signature lines side by side with 10 mm between them; each takes half of what is left of
    // the width.
    const double half = (flow.width() - mm(10)) / 2;
    painter.setFont(font(8.5));
    for (int i = 0; i < 2; ++i) {
        const double x = i * (half + mm(10));
        painter.drawLine(QPointF(x, flow.y()), QPointF(x + half, flow.y()));
        painter.drawText(QRectF(x, flow.y() + mm(1), half, mm(6)), Qt::AlignLeft | Qt::AlignTop,
                         text(Signatures[i]));
    }
    flow.advance(mm(8));

    // The appendix always begins on a new page.
    flow.newPage();
    flow.heading(text(AppendixHeading).arg(ServiceRecordContent::dateText(content.reportAt)));
    // A fixed-width font keeps the device print's columns aligned.
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPointSizeF(8);
    for (const QString &line : content.reportLines)
        flow.line(line.isEmpty() ? QStringLiteral(" ") : line, fixed);
    painter.end();
    // render uses this pass's page count as the total for the second pass.
    return flow.page();
}

} // namespace

// The record's own pictures, linked in with this library: both programs draw the same logo.
// (Outside any namespace, as the resource's initialiser must be called.)
static void initRecordResources() {
    // The function-local static runs Q_INIT_RESOURCE only on the first call, however many records
    // are rendered.
    static const bool done = [] {
        Q_INIT_RESOURCE(record);
        return true;
    }();
    Q_UNUSED(done);
}

QByteArray ServiceRecord::render(const ServiceRecordContent &content) {
    initRecordResources();
    // The first drawing counts the pages that the second one names on each page.
    QByteArray counted;
    // The counting pass writes into a buffer that is thrown away; only its page count is kept.
    QBuffer counting(&counted);
    counting.open(QIODevice::WriteOnly);
    const int pages = draw(counting, content, 0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The second pass draws the same content and names the counted total in every foot.
    draw(buffer, content, pages);
    return bytes;
}

QString ServiceRecord::save(const QString &path, const ServiceRecordContent &content) {
    return FileWriter::save(path, render(content));
}
