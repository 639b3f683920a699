// The extension module zoqain._zoqain: the component's streams as Python
// iterators of numpy arrays, the file query, the sound card's rates and the
// version. The pure-Python package checks the arguments and builds the rest.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "ComponentStream.h"
#include "DeviceSurvey.h"
#include "StreamError.h"
#include "files/ReadPolicy.h"
#include "files/StoredSamples.h"
#include "win/WaveRates.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// What the package raises for a session's failure: the file and its cause
// with the component's text when the library names a cause (a file that
// cannot be written, say), else the component's own text when it has one,
// else the session's sentence.
std::string ErrorMessage(const CZOQSessionError& error)
{
    return !error.Cause().empty() || error.ComponentText().empty() ? error.what() : error.ComponentText();
}

std::string Text(const CString& str)
{
    return std::string(static_cast<LPCTSTR>(str));
}

// The facts of a file into *pFacts and an empty tuple; or, for a file the
// component cannot read, (False, (the system's cause, its errno or 0 when
// the content is the cause, the component's text)), from which the package
// raises the matching error.
py::tuple QueryFacts(const std::string& strPath, ZOQFILEFACTS* pFacts)
{
    std::string strCause, strText;
    int nError = 0;
    bool bKnown = false;
    {
        py::gil_scoped_release unlocked;
        try {
            *pFacts = CZOQSession::QueryFile(strPath);
            bKnown = true;
        } catch (const CZOQSessionError& error) {
            if (error.Kind() != CZOQSessionError::CannotOpen)
                throw;
            strCause = error.Cause();
            nError = error.SystemError();
            strText = error.ComponentText();
        }
    }
    if (bKnown)
        return py::tuple();
    return py::make_tuple(false, py::make_tuple(strCause, nError, strText));
}

// (True, the fields of zoqain.FileInfo), as zoqain info --csv gives them, or
// what QueryFacts gives for a file that cannot be read.
py::tuple FileFacts(const std::string& strPath)
{
    ZOQFILEFACTS facts = {};
    py::tuple unknown = QueryFacts(strPath, &facts);
    if (unknown.size() != 0)
        return unknown;
    const CReadPolicy policy(facts);
    return py::make_tuple(true, py::make_tuple(CZOQSession::FileTypeName(facts.nFileType), facts.dwSampleRate,
                                               facts.dwNumBytes, facts.dwBytesPerSample, policy.Seconds(),
                                               facts.wChannels, Text(policy.Encoding()), facts.wBitsPerSample,
                                               facts.nBytesHeld, Text(policy.Note()), policy.Frames()));
}

// The read policy's word on reading a file in blocks of ms at rate (0: the
// file's own), from a byte offset for a byte count (0: to the end):
// zoqain.Error "FILE: cause" for a file the component would read wrongly or
// a block that does not fit it, ValueError for a part of the data that
// cannot be read; else (True, (rate, readable bytes, what the file lacks or
// holds beyond, or "", the facts judged, for the stream to take)). What
// QueryFacts gives for a file that cannot be read.
py::tuple ReadCheck(const std::string& strPath, DWORD dwBufferTime, DWORD dwSampleRate, uint64_t nOffset,
                    uint64_t nCount, bool bOffsetGiven, bool bCountGiven, int nChannel)
{
    ZOQFILEFACTS facts = {};
    py::tuple unknown = QueryFacts(strPath, &facts);
    if (unknown.size() != 0)
        return unknown;
    const CReadPolicy policy(facts, nChannel);
    const std::string strRefusal = Text(policy.Refusal());
    if (!strRefusal.empty())
        throw CStreamError(strPath + ": " + strRefusal);
    const std::string strRange =
        Text(policy.RangeCause(nOffset, nCount, bOffsetGiven, bCountGiven, "byte offset", "byte count"));
    if (!strRange.empty())
        throw py::value_error(strPath + ": " + strRange);
    const DWORD dwRate = dwSampleRate != 0 ? dwSampleRate : facts.dwSampleRate;
    const std::string strBlock = Text(policy.BlockCause(dwBufferTime, dwRate, strPath.c_str()));
    if (!strBlock.empty())
        throw CStreamError(strPath + ": " + strBlock);
    return py::make_tuple(true, py::make_tuple(dwRate, policy.ReadableBytes(), Text(policy.Shortfall()), facts));
}

// (True, (the int16 samples the file stores, its rate, what the file lacks
// or holds beyond, or "")), through the
// library's readers, or what QueryFacts gives for a file that cannot be
// read; zoqain.Error "FILE: cause" for a file whose samples the read policy
// refuses to give so, or a read that fails. A shorten stream's array grows
// as it is decoded, so that a header's count costs no memory the file
// does not fill.
py::tuple StoredSamples(const std::string& strPath, int nChannel)
{
    ZOQFILEFACTS facts = {};
    py::tuple unknown = QueryFacts(strPath, &facts);
    if (unknown.size() != 0)
        return unknown;
    std::vector<short> samples;
    CStoredSamples reader;
    BOOL bOpened = FALSE;
    {
        py::gil_scoped_release unlocked;
        bOpened = reader.Open(strPath.c_str(), facts, nChannel);
    }
    // Read in pieces with the interpreter unlocked, Ctrl-C answered between them.
    const uint64_t nPiece = 1 << 20;
    if (bOpened)
        samples.reserve(static_cast<size_t>(facts.bShorten ? std::min(reader.Left(), nPiece) : reader.Left()));
    for (LONG lRead = bOpened ? 1 : 0; lRead > 0;) {
        const size_t nAt = samples.size();
        samples.resize(nAt + static_cast<size_t>(std::min(reader.Left(), nPiece)));
        {
            py::gil_scoped_release unlocked;
            lRead = reader.Read(samples.data() + nAt, static_cast<LONG>(samples.size() - nAt));
        }
        samples.resize(nAt + static_cast<size_t>(std::max<LONG>(lRead, 0)));
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    const std::string strError = Text(reader.GetError());
    if (!strError.empty())
        throw CStreamError(strPath + ": " + strError);
    // The array is the vector's memory, which it then owns: no second copy of an hour.
    auto* pOwned = new std::vector<short>(std::move(samples));
    const py::capsule owner(pOwned, [](void* p) { delete static_cast<std::vector<short>*>(p); });
    const py::array_t<int16_t> array(static_cast<py::ssize_t>(pOwned->size()), pOwned->data(), owner);
    return py::make_tuple(true, py::make_tuple(array, facts.dwSampleRate, Text(CReadPolicy(facts).Shortfall())));
}

// The samples of a block as Open fixes them.
int BlockSamples(DWORD dwSampleRate, DWORD dwBufferTime)
{
    const int nSamples = CZOQSession::BlockSamplesFor(dwSampleRate, dwBufferTime);
    if (nSamples == 0)
        throw std::invalid_argument("a block of " + std::to_string(dwBufferTime) + " ms at " +
                                    std::to_string(dwSampleRate) + " Hz holds no sample");
    return nSamples;
}

std::string Version()
{
    CZOQAudioInput component;
    CString strVersion;
    component.GetVersionString(strVersion);
    return std::string(static_cast<LPCTSTR>(strVersion));
}

py::tuple Devices()
{
    DeviceFacts facts;
    {
        py::gil_scoped_release unlocked;
        facts = SurveyDevices();
    }
    const auto reason = [](const std::string& strError) {
        return strError.empty() ? py::object(py::none()) : py::object(py::str(strError));
    };
    return py::make_tuple(facts.strDriver, facts.strDevice, py::tuple(py::cast(facts.inputRates)),
                          py::tuple(py::cast(facts.outputRates)), reason(facts.strInputError),
                          reason(facts.strOutputError));
}

// Waits for the next block with the interpreter unlocked. In the sound-card
// modes the watch timer brings the wait back now and then, so that Ctrl-C
// stops the card cleanly and then raises KeyboardInterrupt.
bool NextInto(CComponentStream& stream, float* pTarget)
{
    for (;;) {
        CComponentStream::Wait wait;
        {
            py::gil_scoped_release unlocked;
            wait = stream.WaitForBlock(pTarget);
        }
        if (wait == CComponentStream::Wait::Block)
            return true;
        if (wait == CComponentStream::Wait::End)
            return false;
        if (PyErr_CheckSignals() != 0) {
            {
                py::gil_scoped_release unlocked;
                stream.Close();
            }
            throw py::error_already_set();
        }
    }
}

// The arrays of the last two blocks given out. One that nobody else holds
// any more is as good as a new one, and is given out again instead of being
// freed while another is made: numpy's making and freeing of an array cost
// a third of a block. A for loop still holds the block before the one it
// asks for, so two are kept, until a stream ends. Only an
// array exactly as it was made is taken again, and never one that the
// program can reach: a view, a buffer or any name of its own holds a
// reference too, and one a weak reference reaches is let go instead. The
// interpreter's lock guards them.
class CGivenBlocks {
public:
    py::object Take(npy_intp nSamples)
    {
        for (py::object& given : m_given) {
            if (given && Unheld(given.ptr(), nSamples))
                return given;
            // One that only a weak reference reaches dies now, as it would have.
            if (given && Py_REFCNT(given.ptr()) == 1 && WeaklyHeld(given.ptr()))
                given = py::object();
        }
        auto block = py::reinterpret_steal<py::object>(PyArray_SimpleNew(1, &nSamples, NPY_FLOAT32));
        if (!block)
            throw py::error_already_set();
        m_given[m_nNext] = block;
        m_nNext = 1 - m_nNext;
        return block;
    }

private:
    static bool Unheld(PyObject* pObject, npy_intp nSamples)
    {
        if (Py_REFCNT(pObject) != 1 || !PyArray_CheckExact(pObject))
            return false;
        auto* pArray = reinterpret_cast<PyArrayObject*>(pObject);
        const int nFlags = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_WRITEABLE | NPY_ARRAY_OWNDATA;
        return PyArray_NDIM(pArray) == 1 && PyArray_DIM(pArray, 0) == nSamples &&
               PyArray_STRIDE(pArray, 0) == static_cast<npy_intp>(sizeof(float)) &&
               PyArray_DESCR(pArray) == Float32() && PyArray_CHKFLAGS(pArray, nFlags) &&
               PyArray_BASE(pArray) == nullptr && !WeaklyHeld(pObject);
    }
    static bool WeaklyHeld(PyObject* pObject)
    {
        return reinterpret_cast<PyArrayObject_fields*>(pObject)->weakreflist != nullptr;
    }
    // numpy's one description of float32, which PyArray_SimpleNew gives every such array.
    static PyArray_Descr* Float32()
    {
        static PyArray_Descr* const pDescr = [] {
            PyArray_Descr* p = PyArray_DescrFromType(NPY_FLOAT32);
            Py_DECREF(p);  // numpy's own, kept by numpy
            return p;
        }();
        return pDescr;
    }

public:
    // At the end of a stream: the arrays nobody holds go.
    void Release()
    {
        m_given[0] = py::object();
        m_given[1] = py::object();
    }

private:
    py::object m_given[2];
    int m_nNext = 0;
};

CGivenBlocks& GivenBlocks()
{
    // Left to the interpreter's end, never destroyed after it.
    static CGivenBlocks* const pGiven = new CGivenBlocks;
    return *pGiven;
}

// The next block in an array of its own, or no object at the end.
py::object NextBlock(CComponentStream& stream)
{
    py::object block = GivenBlocks().Take(stream.BlockSamples());
    if (NextInto(stream, static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(block.ptr())))))
        return block;
    GivenBlocks().Release();
    return py::object();
}

py::object Next(CComponentStream& stream)
{
    py::object block = NextBlock(stream);
    if (!block)
        throw py::stop_iteration();
    return block;
}

const py::detail::type_info* g_pStreamType = nullptr;

// A Python exception for the one in flight, as pybind11's own calls raise it.
void RaiseCaught()
{
    try {
        throw;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (...) {
        if (!py::detail::apply_exception_translators(
                py::detail::get_local_internals().registered_exception_translators) &&
            !py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
            PyErr_SetString(PyExc_SystemError, "zoqain: an exception escaped its translators");
    }
}

// The stream type's own iternext slot, which a for loop calls straight: the
// general call of __next__ looks the method up, converts its argument and
// makes StopIteration, which cost as much as the block itself. NULL with
// no exception set ends the loop.
PyObject* IterNext(PyObject* pSelf)
{
    auto* pInstance = reinterpret_cast<py::detail::instance*>(pSelf);
    const py::detail::value_and_holder held = pInstance->get_value_and_holder(g_pStreamType, false);
    auto* pStream = held.inst != nullptr ? static_cast<CComponentStream*>(held.value_ptr()) : nullptr;
    if (pStream == nullptr) {
        PyErr_SetString(PyExc_TypeError, "zoqain: the stream was never opened");
        return nullptr;
    }
    try {
        return NextBlock(*pStream).release().ptr();
    } catch (...) {
        RaiseCaught();
        return nullptr;
    }
}

// Fills the rows of a 2-D float32 array from the top; gives how many it filled.
py::ssize_t ReadInto(CComponentStream& stream, py::array_t<float, py::array::c_style> rows)
{
    if (rows.ndim() != 2 || rows.shape(1) != stream.BlockSamples())
        throw py::value_error("the array must have one row of " + std::to_string(stream.BlockSamples()) +
                              " samples per block");
    auto view = rows.mutable_unchecked<2>();
    py::ssize_t nRow = 0;
    while (nRow < view.shape(0) && NextInto(stream, view.mutable_data(nRow, 0)))
        ++nRow;
    return nRow;
}

py::object Steal(PyObject* pObject)
{
    if (pObject == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(pObject);
}

// The system gives a large array its memory in pages of 2 MiB (numpy asks
// for them from 4 MiB on) only where whole such pages lie inside it: an
// array that starts anywhere has up to 2 MiB at either end in small pages,
// a fault each, a millisecond for an hour at 8 kHz. Large rows therefore
// start on such a boundary inside a buffer two pages larger, whose bytes
// around them are never touched and so take no memory.
const npy_intp kLargePageBytes = npy_intp(2) << 20;
const npy_intp kAlignedFromBytes = npy_intp(4) << 20;

// A 2-D float32 array of nRows rows of nSamples, not zeroed: every row that
// is kept gets written.
py::object NewRows(npy_intp nRows, npy_intp nSamples)
{
    npy_intp shape[2] = {nRows, nSamples};
    const npy_intp nBytes = nRows * nSamples * static_cast<npy_intp>(sizeof(float));
    if (nBytes < kAlignedFromBytes)
        return Steal(PyArray_SimpleNew(2, shape, NPY_FLOAT32));
    npy_intp nBufferBytes = nBytes + 2 * kLargePageBytes;
    py::object buffer = Steal(PyArray_SimpleNew(1, &nBufferBytes, NPY_UINT8));
    char* pBuffer = PyArray_BYTES(reinterpret_cast<PyArrayObject*>(buffer.ptr()));
    const auto nPast = static_cast<npy_intp>(reinterpret_cast<uintptr_t>(pBuffer) % kLargePageBytes);
    char* pRows = pBuffer + (nPast == 0 ? 0 : kLargePageBytes - nPast);
    py::object rows = Steal(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 2, shape, nullptr,
                                                 pRows, NPY_ARRAY_CARRAY, nullptr));
    // The rows keep their buffer: the base takes this reference.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(rows.ptr()), buffer.release().ptr()) != 0)
        throw py::error_already_set();
    return rows;
}

float* RowsData(const py::object& rows)
{
    return static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(rows.ptr())));
}

// The blocks to make room for at first: those the file's data gives from
// dwStartOffset on, at most dwByteCount bytes of it (0: all), by what its
// header states and what the file holds, within the room the read policy
// allows the file (a shorten stream's grows as it is decoded).
npy_intp ExpectedRows(const CComponentStream& stream, const std::string& strFile, DWORD dwStartOffset,
                      DWORD dwByteCount)
{
    uint64_t nBytes = CReadPolicy(stream.Facts()).RoomBytes(strFile.c_str());
    nBytes = nBytes > dwStartOffset ? nBytes - dwStartOffset : 0;
    if (dwByteCount != 0)
        nBytes = std::min<uint64_t>(nBytes, dwByteCount);
    const uint64_t nBlockBytes = 2 * static_cast<uint64_t>(stream.BlockSamples());
    return static_cast<npy_intp>((nBytes + nBlockBytes - 1) / nBlockBytes);
}

void CheckBlockShape(const CComponentStream& stream, const FloatArray& values, int nDimensions)
{
    if (values.ndim() != nDimensions || values.shape(nDimensions - 1) != stream.BlockSamples())
        throw py::value_error(std::string(nDimensions == 1 ? "a block" : "each row") + " must hold " +
                              std::to_string(stream.BlockSamples()) + " samples, not shape " +
                              std::string(py::str(py::tuple(py::cast(
                                  std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()))))));
}

void Write(CComponentStream& stream, const FloatArray& block)
{
    CheckBlockShape(stream, block, 1);
    py::gil_scoped_release unlocked;
    stream.Write(block.data(), stream.BlockSamples());
}

void WriteRows(CComponentStream& stream, const FloatArray& rows)
{
    CheckBlockShape(stream, rows, 2);
    py::gil_scoped_release unlocked;
    for (py::ssize_t nRow = 0; nRow < rows.shape(0); ++nRow)
        stream.Write(rows.data(nRow, 0), stream.BlockSamples());
}

// A 1-D signal of any length, cut into blocks: the file holds exactly its samples.
void WriteSamples(CComponentStream& stream, const FloatArray& values)
{
    if (values.ndim() != 1)
        throw py::value_error("samples must be a 1-D array");
    py::gil_scoped_release unlocked;
    const py::ssize_t nBlock = stream.BlockSamples();
    for (py::ssize_t nAt = 0; nAt < values.shape(0); nAt += nBlock)
        stream.Write(values.data(nAt), static_cast<int>(std::min(nBlock, values.shape(0) - nAt)));
}

void Abandon(CComponentStream& stream)
{
    py::gil_scoped_release unlocked;
    stream.Abandon();
}

void Close(CComponentStream& stream)
{
    py::gil_scoped_release unlocked;
    stream.Close();
}

// The facts read_check has read already, when given, are not read again.
// <zoqain.Stream file input of 'in.wav', 16000 Hz, 320 samples a block, open>
std::string StreamRepr(const CComponentStream& stream)
{
    static const char* const kModes[] = {"", "file input", "live input", "file output", "playback", "recording"};
    const UINT nMode = stream.Mode();
    std::string strRepr = std::string("<zoqain.Stream ") + (nMode < std::size(kModes) ? kModes[nMode] : "?");
    if (!stream.File().empty())
        strRepr += std::string(nMode == MODE_FILE_OUTPUT || nMode == MODE_WAVE_INPUT_RECORD ? " into " : " of ") +
                   py::repr(py::str(stream.File())).cast<std::string>();
    return strRepr + ", " + std::to_string(stream.SampleRate()) + " Hz, " + std::to_string(stream.BlockSamples()) +
           " samples a block, " + (stream.IsClosed() ? "closed" : "open") + ">";
}

std::unique_ptr<CComponentStream> OpenStream(UINT nMode, DWORD dwSampleRate, DWORD dwBufferTime,
                                             const std::string& strFile, DWORD dwStartOffset, DWORD dwByteCount,
                                             const std::optional<ZOQFILEFACTS>& facts, int nChannel)
{
    CZOQSession::Settings settings;
    settings.nMode = nMode;
    settings.dwSampleRate = dwSampleRate;
    settings.dwBufferTime = dwBufferTime;
    settings.strFile = strFile;
    settings.dwStartOffset = dwStartOffset;
    settings.dwByteCount = dwByteCount;
    settings.facts = facts;
    settings.nChannel = nChannel;
    // Opening waits while another thread's session holds what this one needs.
    py::gil_scoped_release unlocked;
    return std::make_unique<CComponentStream>(settings);
}

// Rows filled between two looks at Ctrl-C: a file gives them in well under
// the time of one block of audio.
const npy_intp kRowsBetweenSignals = 256;

// A whole file in one call: its rows allocated once and not zeroed, as many as
// the file's data gives (within the room the read policy allows it) and one
// to spare, filled in place with the interpreter's lock released but for a
// look at Ctrl-C every kRowsBetweenSignals rows. A file that holds more
// blocks than that (a header that states too little, a shorten stream)
// doubles the array as often as it needs.
py::object ReadFile(DWORD dwSampleRate, DWORD dwBufferTime, const std::string& strFile, DWORD dwStartOffset,
                    DWORD dwByteCount, const std::optional<ZOQFILEFACTS>& facts, int nChannel)
{
    std::unique_ptr<CComponentStream> pStream =
        OpenStream(MODE_FILE_INPUT, dwSampleRate, dwBufferTime, strFile, dwStartOffset, dwByteCount, facts, nChannel);
    const npy_intp nSamples = pStream->BlockSamples();
    npy_intp nRows = ExpectedRows(*pStream, strFile, dwStartOffset, dwByteCount) + 1;
    py::object rows = NewRows(nRows, nSamples);
    npy_intp nFilled = 0;
    for (;;) {
        float* pRows = RowsData(rows);
        size_t nNew = 0;
        CComponentStream::Wait wait;
        {
            py::gil_scoped_release unlocked;
            wait = pStream->FillRows(pRows + nFilled * nSamples,
                                     static_cast<size_t>(std::min(nRows - nFilled, kRowsBetweenSignals)), &nNew);
        }
        nFilled += static_cast<npy_intp>(nNew);
        if (wait == CComponentStream::Wait::End)
            break;
        if (PyErr_CheckSignals() != 0) {
            {
                py::gil_scoped_release unlocked;
                pStream->Close();
            }
            throw py::error_already_set();
        }
        // File input waits for its block, but a wait that came back is no block.
        if (wait == CComponentStream::Wait::Tick || nFilled < nRows)
            continue;
        py::object wider = NewRows(2 * nRows, nSamples);
        std::memcpy(RowsData(wider), pRows, sizeof(float) * static_cast<size_t>(nFilled * nSamples));
        rows = std::move(wider);
        nRows *= 2;
    }
    return rows[py::slice(0, static_cast<py::ssize_t>(nFilled), 1)];
}

const char kStreamDoc[] = R"(A running component: an iterator of its blocks and a context manager.

Each item is a 1-D float32 array of its own of ``samples`` values: one block
with its mean removed, exactly as the component delivers it. The stream
never writes into an array the program still holds; one it has let go of
may come back as a later block, instead of a new one. Leaving a ``with``
block, close(), running out and the end of the last reference (as when a
``for`` loop over zoqain.blocks(...) breaks) all stop and close it: the
sound card is closed and a recording is a complete WAVE file.
Made by zoqain.blocks, listen, record and play; use it on the thread that
made it. close() works from any thread.)";

}  // namespace

PYBIND11_MODULE(_zoqain, module)
{
    if (_import_array() < 0)
        throw py::error_already_set();
    module.doc() = "The C++ side of the zoqain package; use the package itself.";
    // The rates speech comes at, unless ZOQAIN_WAVE_RATES says otherwise.
    ZoqSetWideWaveRates();
    static py::exception<CStreamError> error(module, "Error", PyExc_RuntimeError);
    error.doc() = "A failure of the component or of the package, with the component's own error text.";
    // pybind11 hands the exception over by value.
    py::register_exception_translator(
        [](std::exception_ptr pException) {  // NOLINT(performance-unnecessary-value-param)
            try {
                if (pException)
                    std::rethrow_exception(pException);
            } catch (const CStreamError& failure) {
                PyErr_SetString(error.ptr(), failure.what());
            } catch (const CZOQSessionError& failure) {
                PyErr_SetString(error.ptr(), ErrorMessage(failure).c_str());
            }
        });

    module.attr("MODE_FILE_INPUT") = MODE_FILE_INPUT;
    module.attr("MODE_WAVE_INPUT") = MODE_WAVE_INPUT;
    module.attr("MODE_FILE_OUTPUT") = MODE_FILE_OUTPUT;
    module.attr("MODE_FILE_PLAYBACK") = MODE_FILE_PLAYBACK;
    module.attr("MODE_WAVE_INPUT_RECORD") = MODE_WAVE_INPUT_RECORD;

    // Registers the type alone: Python holds such facts and hands them back.
    py::class_<ZOQFILEFACTS>(module, "FileFacts",  // NOLINT(bugprone-unused-raii)
                             "A file's facts as the read policy judged them, for a stream of that file to take.");

    py::class_<CComponentStream> streamClass(module, "Stream", kStreamDoc);
    streamClass
        .def(py::init(&OpenStream), py::arg("mode"), py::arg("rate"), py::arg("ms"), py::arg("path"),
             py::arg("offset_bytes"), py::arg("count_bytes"), py::arg("facts") = py::none(), py::arg("channel") = 0,
             "Creates, opens and starts a component (use zoqain.blocks and the others instead).")
        .def_property_readonly("samples", &CComponentStream::BlockSamples, "Samples in each block.")
        .def_property_readonly("rate", &CComponentStream::SampleRate, "Samples per second.")
        .def_property_readonly("closed", &CComponentStream::IsClosed, "True once the stream has ended or been closed.")
        .def("__repr__", &StreamRepr)
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Next, "The next block; StopIteration once the stream has ended.")
        .def("read_into", &ReadInto, py::arg("rows").noconvert(),
             "Fills the rows of a 2-D float32 array with the next blocks; returns how many it filled.")
        .def("write", &Write, py::arg("block"),
             "Writes one block of ``samples`` values into the stream's WAVE file: truncated toward zero\n"
             "and clipped to -32767..32767, as the component's WriteBuffer does. Raises zoqain.Error\n"
             "with the component's text when the stream writes no file.")
        .def("write_rows", &WriteRows, py::arg("rows"), "Writes each row of a 2-D array as one block.")
        .def("write_samples", &WriteSamples, py::arg("samples"),
             "File output: writes a 1-D array of any length, block by block, exactly its samples.")
        .def("close", &Close, "Stops and closes the stream; does nothing when it is closed already.")
        .def("abandon", &Abandon,
             "Ends a run that did not succeed: file output's new file goes and a file of its name stays as\n"
             "it was; a recording is completed; otherwise as close().")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](CComponentStream& stream, const py::object& type, const py::object&, const py::object&) {
            // Left by an exception, the run did not succeed.
            if (type.is_none())
                Close(stream);
            else
                Abandon(stream);
        });
    g_pStreamType = py::detail::get_type_info(typeid(CComponentStream));
    // A for loop calls the type's slot, not the __next__ above.
    auto* pStreamType = reinterpret_cast<PyTypeObject*>(streamClass.ptr());
    pStreamType->tp_iternext = &IterNext;
    PyType_Modified(pStreamType);

    module.def("file_facts", &FileFacts, py::arg("path"),
               "(True, the fields of zoqain.FileInfo) of a WAVE or TIMIT file, from its facts and the read\n"
               "policy; (False, (cause, errno, component text)) when its facts cannot be read.");
    module.def("read_check", &ReadCheck, py::arg("path"), py::arg("ms"), py::arg("rate"), py::arg("offset_bytes"),
               py::arg("count_bytes"), py::arg("offset_given"), py::arg("count_given"), py::arg("channel") = 0,
               "The read policy's word on reading a file: (True, (rate, readable bytes, shortfall, facts)), or\n"
               "(False, (cause, errno, component text)); raises zoqain.Error or ValueError for a refusal.");
    module.def("read", &ReadFile, py::arg("rate"), py::arg("ms"), py::arg("path"), py::arg("offset_bytes"),
               py::arg("count_bytes"), py::arg("facts") = py::none(), py::arg("channel") = 0,
               "Every block of a file as one 2-D float32 array (use zoqain.read instead).");
    module.def(
        "samples", &StoredSamples, py::arg("path"), py::arg("channel"),
        "(True, (the int16 samples the file stores, rate, shortfall)), or (False, (cause, errno, component text));\n"
        "raises zoqain.Error for a refusal (use zoqain.samples instead).");
    module.def("block_samples", &BlockSamples, py::arg("rate"), py::arg("ms"),
               "Samples in a block of ms milliseconds at rate, as Open fixes them.");
    module.def("version", &Version, "The component's version text.");
    module.def("devices", &Devices,
               "(driver, device, input rates, output rates, input error, output error) of the sound driver in\n"
               "use; an error is None where the direction opened at every rate, else the driver's reason.");
}
