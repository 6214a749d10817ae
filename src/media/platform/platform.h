#pragma once
// The media platform interface: what the converter's commands need from a media platform,
// shaped after the calls they make on Windows (Media Foundation source reader and sink writer,
// codec transforms, the imaging component, the account-bound vault). The Windows build passes
// the calls to Windows' own components; the Linux build gives the same behaviour on FFmpeg's
// libraries and answers with the HRESULT a Windows component would give for the same situation.
// The command code never knows which platform it runs on.
#include "media/platform/hresult.h"
#include "media/platform/imaging.h"
#include "media/platform/loading.h"
#include "media/platform/media_types.h"
#include "media/platform/samples.h"
#include "media/platform/sink_writer.h"
#include "media/platform/source_reader.h"
#include "media/platform/transforms.h"
#include "media/platform/vault.h"
