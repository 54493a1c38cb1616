/*
 * Loads a project file into report definitions and data view objects, finds the connections the
 * views name, and gives renderers to the engine. Open must have succeeded before CreateRenderer,
 * and through it CheckReport and ExecuteReport, can work. Names are compared without regard to
 * case. A view looks its connection up at each use and does not store it, so one registered after
 * Open is still found.
 */
#include "report/rvproject.h"

#include "report/rvrenderer.h"
#include "report/rvsystem.h"

QStringList TRvDataView::FieldNames() const
{
    QStringList names;
    for (const TRvFieldDef &field : fDef.Fields)
        names.append(field.Name);
    return names;
}

TRvCustomConnection *TRvDataView::Connection() const { return fProject.FindConnection(fDef.ConnectionName); }

void TRvDataView::RefreshFields()
{
    TRvCustomConnection *connection = Connection();
    if (!connection)
        throw ERvReportError(QStringLiteral("Data view \"%1\" uses connection \"%2\", which does not exist")
                                 .arg(fDef.Name, fDef.ConnectionName));
    connection->DoOpen();
    const QList<TRvColumn> columns = connection->DoGetCols();
    for (const TRvColumn &column : columns) {
        // The search also covers fields appended earlier in this loop, so a connection that lists
        // "Total" and "TOTAL" adds one field.
        const bool bKnown = std::any_of(fDef.Fields.cbegin(), fDef.Fields.cend(), [&column](const TRvFieldDef &field) {
            return field.Name.compare(column.Name, Qt::CaseInsensitive) == 0;
        });
        if (!bKnown)
            fDef.Fields.append(TRvFieldDef{column.Name, column.DataType, column.Width, column.FullName, column.Description});
    }
}

TRvProject::TRvProject(QObject *owner) : QObject(owner) {}

TRvProject::~TRvProject() = default;

void TRvProject::Open()
{
    // The old contents go before the new file is read, so the project stays closed and empty when
    // loading throws.
    if (fActive)
        Close();
    TRvProjectDef project = LoadProjectFile(fProjectFile);
    fReports = project.Reports;
    for (const TRvDataViewDef &view : std::as_const(project.DataViews))
        fDataViews.push_back(std::make_unique<TRvDataView>(*this, view));
    fActive = true;
}

// Destroys the data views and drops the reports, so pointers from FindDataView and FindReport must
// not be used after this call.
void TRvProject::Close()
{
    fReports.clear();
    fDataViews.clear();
    fActive = false;
}

QStringList TRvProject::ReportNames() const
{
    QStringList names;
    for (const TRvReportDef &report : fReports)
        names.append(report.Name);
    return names;
}

QStringList TRvProject::DataViewNames() const
{
    QStringList names;
    for (const auto &view : fDataViews)
        names.append(view->Name());
    return names;
}

TRvDataView *TRvProject::FindDataView(const QString &sName) const
{
    for (const auto &view : fDataViews)
        if (view->Name().compare(sName, Qt::CaseInsensitive) == 0)
            return view.get();
    return nullptr;
}

const TRvReportDef *TRvProject::FindReport(const QString &sName) const
{
    for (const TRvReportDef &report : fReports)
        if (report.Name.compare(sName, Qt::CaseInsensitive) == 0)
            return &report;
    return nullptr;
}

void TRvProject::RegisterConnection(TRvCustomConnection *connection)
{
    // The list does not own the connections. Its QPointer entries turn null when a connection is
    // destroyed, and FindConnection passes over those.
    if (connection && !fRegistered.contains(connection))
        fRegistered.append(connection);
}

TRvCustomConnection *TRvProject::FindConnection(const QString &sName) const
{
    for (const QPointer<TRvCustomConnection> &connection : fRegistered)
        if (connection && connection->objectName().compare(sName, Qt::CaseInsensitive) == 0)
            return connection;
    if (!parent())
        return nullptr;
    // Reached when no registered connection matches, so registered ones win. The search covers all
    // descendants of the owner, not just its direct children.
    const QList<TRvCustomConnection *> owned = parent()->findChildren<TRvCustomConnection *>();
    for (TRvCustomConnection *connection : owned)
        if (connection->objectName().compare(sName, Qt::CaseInsensitive) == 0)
            return connection;
    return nullptr;
}

std::unique_ptr<TRvReportRenderer> TRvProject::CreateRenderer(const QString &sName) const
{
    if (!fActive)
        throw ERvReportError(QStringLiteral("The report project is not open"));
    if (!fEngine)
        throw ERvReportError(QStringLiteral("The report project has no engine"));
    const TRvReportDef *report = FindReport(sName);
    if (!report)
        throw ERvReportError(QStringLiteral("The project \"%1\" has no report named \"%2\"").arg(fProjectFile, sName));
    QList<TRvBoundView> views;
    // A view whose connection is not found is still handed over, with a null connection.
    for (const auto &view : fDataViews)
        views.append(TRvBoundView{view->Name(), view->ConnectionName(), view->Connection(), view->FieldNames()});
    return std::make_unique<TRvReportRenderer>(*report, views, fEngine->PageOrientation());
}

void TRvProject::CheckReport(const QString &sName) const
{
    // Created outside the try block, so its errors keep their own text and those of Compile get
    // the project file as a prefix.
    const std::unique_ptr<TRvReportRenderer> renderer = CreateRenderer(sName);
    try {
        renderer->Compile();
    } catch (const ERvReportError &error) {
        throw ERvReportError(fProjectFile + QStringLiteral(": ") + error.Message());
    }
}

bool TRvProject::ExecuteReport(const QString &sName)
{
    CheckReport(sName);
    // The renderer that CheckReport compiled is gone by now, so the run gets a fresh one.
    // CreateRenderer throws when there is no engine, which is why fEngine is used below without a
    // test.
    const std::unique_ptr<TRvReportRenderer> renderer = CreateRenderer(sName);
    return fEngine->Execute(*renderer);
}
