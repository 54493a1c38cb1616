/* Stands in for another plug-in's Qt in the host process: a DLL named Qt6Core.dll, loaded before the
 * library, whose exports a Qt-linked library would bind to were it looking for that name. */
__declspec(dllexport) const char *qVersion(void)
{
    return "6.2.0-other-plugin";
}
