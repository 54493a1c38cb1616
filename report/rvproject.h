#pragma once

#include "report/rvconnection.h"
#include "report/rvprojectfile.h"
#include "report/rvrenderer.h"
#include "report/rvsystem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class TRvProject;

// A data view of an open project: a named list of fields fed by a custom connection.
class TRvDataView {
public:
    TRvDataView(TRvProject &project, const TRvDataViewDef &def) : fProject(project), fDef(def) {}

    QString Name() const { return fDef.Name; }
    QString ConnectionName() const { return fDef.ConnectionName; }
    const QList<TRvFieldDef> &Fields() const { return fDef.Fields; }
    QStringList FieldNames() const;
    TRvCustomConnection *Connection() const; // nullptr when the owner has no such connection

    // Opens the connection, asks it for its columns and adds those the view lacks (fields the view
    // already has keep their definitions; none are removed). Throws ERvReportError when the
    // connection does not exist.
    void RefreshFields();

private:
    TRvProject &fProject;
    TRvDataViewDef fDef;
};

// The report project: the project file's reports and data views, and the engine that runs them.
// Connections named in the file are looked up among the objects of the project's owner (the form
// that holds the connections) and among those registered with RegisterConnection.
class TRvProject : public QObject {
    Q_OBJECT
public:
    explicit TRvProject(QObject *owner = nullptr);
    ~TRvProject() override;

    TRvSystem *Engine() const { return fEngine; }
    void SetEngine(TRvSystem *engine) { fEngine = engine; }
    QString ProjectFile() const { return fProjectFile; }
    void SetProjectFile(const QString &sFile) { fProjectFile = sFile; }

    void Open();  // throws ERvProjectError with the file position of the problem
    void Close();
    bool Active() const { return fActive; }

    QStringList ReportNames() const;
    QStringList DataViewNames() const;
    TRvDataView *FindDataView(const QString &sName) const;
    const TRvReportDef *FindReport(const QString &sName) const;

    void RegisterConnection(TRvCustomConnection *connection);
    TRvCustomConnection *FindConnection(const QString &sName) const;

    // Runs a report through the engine (setup dialog, status, preview/printer/file as the engine is
    // set). Returns false when the user cancelled. Throws ERvReportError when the project is not
    // open, the report is unknown or the output cannot be made.
    bool ExecuteReport(const QString &sName);

    // A renderer of the named report over the project's data views, not yet prepared. Throws
    // ERvReportError when the project is not open or the report is unknown.
    std::unique_ptr<TRvReportRenderer> CreateRenderer(const QString &sName) const;
    // Checks the named report against the data views (fields, views, connections) without reading
    // data, so that a faulty template is reported before any window opens. The error names the
    // project file.
    void CheckReport(const QString &sName) const;

private:
    QPointer<TRvSystem> fEngine;
    QString fProjectFile;
    bool fActive = false;
    QList<TRvReportDef> fReports;
    std::vector<std::unique_ptr<TRvDataView>> fDataViews;
    QList<QPointer<TRvCustomConnection>> fRegistered;
};
