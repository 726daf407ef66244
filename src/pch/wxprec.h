// Precompiled header of the program: the wxWidgets headers nearly every
// source file includes.
#pragma once
#include <wx/wx.h>
#include <wx/aui/aui.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/artprov.h>
