// A window module that needs a library no system has: loading it must name
// that library in one line.
extern "C" void zanto_absent_function();

extern "C" __declspec(dllexport) const void* zantofluxer_window_module()
{
    zanto_absent_function();
    return nullptr;
}
