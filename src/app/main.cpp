#include <wx/wx.h>
int main(int argc, char** argv) { return wxEntry(argc, argv); }
class StubApp : public wxApp { public: bool OnInit() override { return false; } };
wxIMPLEMENT_APP_NO_MAIN(StubApp);
