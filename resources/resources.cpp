// The resources themselves are compiled in by qt_add_resources; this library only
// carries them to whatever links it.
namespace softphone_resources {
int anchor()
{
    return 0;
}
}  // namespace softphone_resources
