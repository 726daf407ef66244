// Stand-in for the web-browser host that the program starts at launch.
//
// The program reads the exit code: 0 would mean the browser ran and the
// program must end, 127 that a library of the browser is missing (the
// program then shows a notice). This build has no web-browser module at all,
// so it answers with 1: start-up goes on quietly without it.
int main()
{
    return 1;
}
