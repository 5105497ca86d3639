#include "check/measure.h"

#include <windows.h>
// timeBeginPeriod
#include <mmsystem.h>

#include "engine/placement.h"
#include "engine/study_fonts.h"
#include "seal/key_file.h"
#include "seal/public_key_file.h"
#include "seal/secret_keys.h"
#include "winapi/files.h"
#include "winapi/gdi.h"
#include "winapi/text.h"

namespace {

constexpr UINT kTimerMs = 500;          // the study's pause between IAT trials
constexpr UINT_PTR kProbeTimerId = 1;
constexpr UINT kProbeMessage = WM_APP + 1;
constexpr UINT kScanCodeD = 0x20;       // the D and K positions of a PC keyboard
constexpr UINT kScanCodeK = 0x25;
constexpr char kProbeClass[] = "IatstudyCheckProbe";

// A window like the study's main window: a maximized pop-up, never shown.
// Its client area is the one the study lays its Stage out in; it also takes
// the probe messages and timers.
HWND CreateProbeWindow() {
  WNDCLASSA probeClass{};
  probeClass.lpfnWndProc = DefWindowProcA;
  probeClass.hInstance = GetModuleHandleA(nullptr);
  probeClass.lpszClassName = kProbeClass;
  RegisterClassA(&probeClass);
  return CreateWindowExA(0, kProbeClass, "", WS_POPUP | WS_CLIPCHILDREN | WS_MAXIMIZE, 0, 0, 0, 0, nullptr, nullptr,
                         probeClass.hInstance, nullptr);
}

int64_t Microseconds() {
  static LARGE_INTEGER frequency{};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

void MeasureWindows(Measurements& m) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&version);  // as the study records it
#pragma GCC diagnostic pop
  m.WindowsMajor = version.dwMajorVersion;
  m.WindowsMinor = version.dwMinorVersion;
  m.WindowsBuild = version.dwBuildNumber;
  m.ServicePack = version.szCSDVersion;
  using WineVersionFunction = const char*(__cdecl*)();
  const auto wineVersion =
      reinterpret_cast<WineVersionFunction>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"));
  if (wineVersion != nullptr) m.WineVersion = wineVersion();
}

void MeasureScreen(Measurements& m, HWND probe, HDC dc) {
  m.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  m.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  RECT client{};
  GetClientRect(probe, &client);
  m.ClientWidth = client.right;
  m.ClientHeight = client.bottom;
  m.DpiX = static_cast<uint32_t>(GetDeviceCaps(dc, LOGPIXELSX));
  m.DpiY = static_cast<uint32_t>(GetDeviceCaps(dc, LOGPIXELSY));
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) m.RefreshHz = mode.dmDisplayFrequency;
}

int CALLBACK NoteFamily(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

void MeasureFonts(Measurements& m, HDC dc) {
  LOGFONTA wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(wanted.lfFaceName, FontTemplate.lfFaceName, LF_FACESIZE);
  EnumFontFamiliesExA(dc, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&m.ArialInstalled), 0);

  for (uint32_t i = 0; i < kStudyFontCount; ++i) {
    LOGFONTA wantedFont = FontTemplate;
    wantedFont.lfHeight = FontHeight(FontPoints[i], m.DpiY);
    const winapi::GdiObject font(CreateFontIndirectA(&wantedFont));
    const winapi::Selection selected(dc, font.Get());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    m.LineHeights[i] = metrics.tmHeight;
    if (i == 0) {
      char face[LF_FACESIZE] = {};
      GetTextFaceA(dc, LF_FACESIZE, face);
      m.FontFace = face;
    }
  }
}

// Every value GetTickCount and the message time take while messages pass:
// a message is posted and taken, then the tick read, as the study reads it
// after a message's work. (Wine refreshes the tick when the program talks to
// its server, so a bare loop of GetTickCount would see 16 ms steps there
// which the study never meets.)
void WatchClocks(HWND probe, uint32_t watchMs, std::vector<uint32_t>& ticks, std::vector<uint32_t>& messageTimes) {
  const int64_t end = Microseconds() + int64_t{watchMs} * 1000;
  while (Microseconds() < end) {
    PostMessageA(probe, kProbeMessage, 0, 0);
    MSG message{};
    if (!PeekMessageA(&message, probe, kProbeMessage, kProbeMessage, PM_REMOVE)) continue;
    const uint32_t time = static_cast<uint32_t>(message.time);
    if (messageTimes.empty() || messageTimes.back() != time) messageTimes.push_back(time);
    const uint32_t tick = GetTickCount();
    if (ticks.empty() || ticks.back() != tick) ticks.push_back(tick);
  }
}

// How late one-shot 500 ms timers arrive, as the study's pause timers do.
// Other messages are dispatched; a quit message ends the measuring and is
// posted again for the caller's loop.
std::vector<uint32_t> TimerLateness(HWND probe, uint32_t timerCount) {
  std::vector<uint32_t> lateness;
  for (uint32_t k = 0; k < timerCount; ++k) {
    const int64_t start = Microseconds();
    SetTimer(probe, kProbeTimerId, kTimerMs, nullptr);
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == probe && message.message == WM_TIMER && message.wParam == kProbeTimerId) break;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    const int64_t late = Microseconds() - start - int64_t{kTimerMs} * 1000;
    KillTimer(probe, kProbeTimerId);
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    lateness.push_back(static_cast<uint32_t>(late > 0 ? late : 0));
  }
  return lateness;
}

ClockFigures MeasureClock(HWND probe, ClockSampling sampling) {
  ClockFigures clock;
  std::vector<uint32_t> ticks, messageTimes;
  WatchClocks(probe, sampling.WatchMs, ticks, messageTimes);
  clock.TickSteps = StepsBetween(ticks);
  clock.MessageSteps = StepsBetween(messageTimes);
  clock.TimerLatenessUs = TimerLateness(probe, sampling.TimerCount);
  return clock;
}

std::string KeyText(UINT scanCode, HKL layout) {
  const UINT virtualKey = MapVirtualKeyExW(scanCode, MAPVK_VSC_TO_VK, layout);
  if (virtualKey == 0) return "nothing";
  BYTE keyState[256] = {};
  wchar_t typed[8] = {};
  const int count = ToUnicodeEx(virtualKey, scanCode, keyState, typed, 8, 0, layout);
  if (count < 0) {
    ToUnicodeEx(virtualKey, scanCode, keyState, typed, 8, 0, layout);  // clears the dead key again
    return "a dead key";
  }
  if (count == 0) return "nothing";
  return winapi::Utf8Text<32>(typed, count).c_str();
}

void MeasureKeyboard(Measurements& m) {
  char id[KL_NAMELENGTH] = {};
  GetKeyboardLayoutNameA(id);
  m.LayoutId = id;
  const HKL layout = GetKeyboardLayout(0);
  const LCID locale = MAKELCID(LOWORD(reinterpret_cast<UINT_PTR>(layout)), SORT_DEFAULT);
  wchar_t language[128] = {};
  wchar_t country[128] = {};
  GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, language, 128);
  GetLocaleInfoW(locale, LOCALE_SENGCOUNTRY, country, 128);
  m.LayoutName = std::string(winapi::Utf8Text<512>(language).c_str()) + ", " + winapi::Utf8Text<512>(country).c_str();
  m.KeyDText = KeyText(kScanCodeD, layout);
  m.KeyKText = KeyText(kScanCodeK, layout);
  m.AnsiCodePage = GetACP();
}

// Writable: a file of a name no one else uses can be created, written and
// deleted again.
void MeasureFolder(Measurements& m) {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  m.Folder = winapi::Utf8Text<MAX_PATH * 3>(folder).c_str();

  wchar_t name[64] = {};
  wsprintfW(name, L"pc-check-%lu-%lu.tmp", GetCurrentProcessId(), GetTickCount());
  winapi::Handle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (!file) {
    m.FolderError = SystemMessage(GetLastError());
  } else {
    static const char kProbeText[] = "iatstudy-check: a test of writing, deleted at once\r\n";
    const winapi::WriteResult wrote = winapi::WriteAll(file.Get(), kProbeText, sizeof kProbeText - 1);
    file.Close();
    DeleteFileW(name);
    m.FolderWritable = wrote.Ok();
    if (!m.FolderWritable) m.FolderError = wrote.Short ? "the disk is full" : SystemMessage(wrote.Error);
  }

  ULARGE_INTEGER available{};
  m.FreeSpaceKnown = GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr) != 0;
  m.FreeBytes = available.QuadPart;
}

// The same question the study asks at start.
void MeasureSealing(Measurements& m) {
  seal::SealingKey key;
  char reason[300] = {};
  switch (seal::LoadPublicKeyFile(seal::kPublicKeyFileName, key, reason, sizeof reason)) {
    case seal::PublicKeyFound::Absent: m.SealingKey = SealingKeyFound::Absent; break;
    case seal::PublicKeyFound::Loaded: {
      m.SealingKey = SealingKeyFound::Loaded;
      char fingerprint[seal::kFingerprintTextSize];
      seal::FormatFingerprint(key.Fingerprint, fingerprint);
      m.SealingFingerprint = fingerprint;
      break;
    }
    case seal::PublicKeyFound::Refused:
      m.SealingKey = SealingKeyFound::Refused;
      m.SealingProblem = reason;
      break;
  }
  seal::ReleaseSealingKey(key);
}

// The search the study makes before it starts.
void MeasureSecretKeys(Measurements& m) {
  seal::SecretKeysFound found;
  seal::FindSecretKeys(found);
  if (found.Count == 0) return;
  char names[(seal::SecretKeysFound::kNamesKept + 1) * seal::SecretKeysFound::kNameSize];
  seal::ListSecretKeyNames(found, names, sizeof names);
  m.SecretKeyFiles = names;
  m.PublicKeyFileIsSecret = found.PublicKeyFileIsSecret;
}

}  // namespace

std::string SystemMessage(unsigned long error) {
  char text[1024];
  if (winapi::ErrorSentence(error, text, sizeof text) > 0) return text;
  return "error " + std::to_string(error);
}

Measurements MeasurePc(ClockSampling sampling) {
  Measurements m;
  MeasureWindows(m);
  const HWND probe = CreateProbeWindow();
  {
    const winapi::WindowDC dc(probe);
    MeasureScreen(m, probe, dc.Get());
    MeasureFonts(m, dc.Get());
  }
  MeasureKeyboard(m);
  MeasureFolder(m);
  MeasureSealing(m);
  MeasureSecretKeys(m);

  m.DefaultResolution = MeasureClock(probe, sampling);
  m.FineResolutionSet = timeBeginPeriod(1) == TIMERR_NOERROR;
  m.FineResolution = MeasureClock(probe, sampling);
  if (m.FineResolutionSet) timeEndPeriod(1);

  DestroyWindow(probe);
  return m;
}
