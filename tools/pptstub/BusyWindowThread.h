// PowerPoint serves automation on its one window thread, and Office's message
// filter refuses incoming calls while that thread is busy: during an export,
// and whenever a test asks the stand-in to be busy. The refusal is
// SERVERCALL_RETRYLATER, which sends a caller's COM into its own message
// filter's RetryRejectedCall and, without one (or once it gives up), fails the
// call with RPC_E_CALL_REJECTED.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "tools/pptstub/PptStubConstants.h"

namespace telora::pptstub {

inline constexpr DWORD kMaxExportMs = 10000;
inline constexpr DWORD kMaxBusyMs = 60000;

// The state lives on the stand-in's UI thread; the counts are read there too.
void SetExportTime(DWORD milliseconds);
DWORD ExportTime();
// Busy from now on for that long, as if PowerPoint were in a long task.
void BusyFor(DWORD milliseconds);
// Busy for that long as soon as a call of the member (by its name) has been
// answered: a test's way to have PowerPoint refuse the very next call.
void BusyAfter(const std::wstring& member, DWORD milliseconds);
// A call of the member was answered.
void Answered(const wchar_t* member);
bool RefusesCalls();
// Every call refused so far.
long RefusedCalls();
void NoteRefusedCall();

// Keeps the window thread busy until the export's time since started is
// over, serving its messages meanwhile as PowerPoint does while it renders:
// the calls that come are refused, keys and window messages are handled.
void StayBusyUntil(ULONGLONG startedTick, DWORD milliseconds);

// The stand-in's message filter, registered on its UI thread.
IMessageFilter* BusyCallFilter();

}  // namespace telora::pptstub
