// Report templates: any text either loads or is refused with a template error that names the
// source, line and column; numbers never leave their range (the sanitizers watch the conversions).
#include "report/rvprojectfile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

void CheckLength(double d)
{
    Require(std::isfinite(d) && d >= 0 && d <= 10000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const TRvProjectDef project = ParseProjectText(text, QStringLiteral("fuzz.rav"));
        for (const TRvReportDef &report : project.Reports) {
            CheckLength(report.MarginLeft);
            CheckLength(report.MarginTop);
            for (const TRvBandDef *band : {&report.PageHeader, &report.Detail})
                for (const TRvItemDef &item : band->Items) {
                    CheckLength(item.X);
                    CheckLength(item.Width);
                    CheckLength(item.FontSize);
                }
        }
        for (const TRvDataViewDef &view : project.DataViews)
            for (const TRvFieldDef &field : view.Fields)
                Require(field.Width >= 0);
    } catch (const ERvProjectError &error) {
        Require(error.File() == u"fuzz.rav" && error.Line() >= 0 && error.Column() >= 0);
    }
    return 0;
}
