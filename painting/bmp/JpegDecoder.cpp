#include "JpegDecoder.h"

#include "DecodeOutcome.h"
#include "Messages.h"
#include "PaintError.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace painting::bmp {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    Outcome outcome = Outcome::NotValid;
};

// Asked by libjpeg between rows of blocks, in every scan and in every output row: counts
// the work done since it last asked, and ends the decoding once the budget is spent or
// the work is no longer wanted.
struct JpegProgress {
    jpeg_progress_mgr manager;
    const StopRequest* stop = nullptr;
    std::uint64_t work = 0;
    std::uint64_t budget = 0;
    int scan = 0;
    JDIMENSION row = 0;
};

void Failed(j_common_ptr common)
{
    JpegErrors& errors = *reinterpret_cast<JpegErrors*>(common->err);
    const int code = common->err->msg_code;
    // The bound on libjpeg's memory shows as a lack of the backing store it would use.
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        errors.outcome = Outcome::OutOfMemory;
    std::longjmp(errors.jump, 1);
}

void Silent(j_common_ptr) {}

void Stop(j_common_ptr common, Outcome outcome)
{
    JpegErrors& errors = *reinterpret_cast<JpegErrors*>(common->err);
    errors.outcome = outcome;
    std::longjmp(errors.jump, 1);
}

// Blocks in one row of the current scan's MCUs: a scan of one channel has as many rows
// of blocks in each as the channel's vertical sampling.
std::uint64_t BlocksPerRow(j_decompress_ptr cinfo)
{
    const std::uint64_t rows = cinfo->comps_in_scan == 1 ? std::uint64_t(cinfo->cur_comp_info[0]->v_samp_factor) : 1;
    return std::uint64_t(cinfo->MCUs_per_row) * std::uint64_t(cinfo->blocks_in_MCU) * rows;
}

void Monitor(j_common_ptr common)
{
    const j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
    JpegProgress& progress = *reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (cinfo->input_scan_number != progress.scan) {
        progress.scan = cinfo->input_scan_number;
        progress.row = 0;
    }
    if (cinfo->input_iMCU_row > progress.row) {
        const std::uint64_t cost = cinfo->arith_code ? kArithmeticBlockCost : 1;
        progress.work += std::uint64_t(cinfo->input_iMCU_row - progress.row) * BlocksPerRow(cinfo) * cost;
        progress.row = cinfo->input_iMCU_row;
        if (progress.work > progress.budget)
            Stop(common, Outcome::NotValid);
    }
    if (*progress.stop && (*progress.stop)())
        Stop(common, Outcome::Stopped);
}

// Adobe's CMYK, stored inverted, shown as c x k, m x k and y x k.
void CmykToColor(std::uint8_t* row, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3];
        row[0] = std::uint8_t(k * row[0] / 255);
        row[1] = std::uint8_t(k * row[1] / 255);
        row[2] = std::uint8_t(k * row[2] / 255);
        row[3] = 0;
    }
}

void ClearFiller(std::uint8_t* row, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x)
        row[4 * x + 3] = 0;
}

// Everything libjpeg does happens here, between a setjmp and the longjmps of its errors,
// so nothing in it has a destructor.
Outcome DecodeRows(std::span<const std::uint8_t> jpeg, Image& picture, JpegErrors& errors, JpegProgress& progress)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = Failed;
    errors.manager.output_message = Silent;
    progress.manager.progress_monitor = Monitor;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return errors.outcome;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMemoryBytes;
    cinfo.progress = &progress.manager;
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);

    // The frame first: no larger than the BMP, and a kind of picture that has colours.
    if (cinfo.image_width > JDIMENSION(picture.Width()) || cinfo.image_height > JDIMENSION(picture.Height()))
        Stop(reinterpret_cast<j_common_ptr>(&cinfo), Outcome::NotValid);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else if (cinfo.num_components == 1 || cinfo.num_components == 3)
        cinfo.out_color_space = JCS_EXT_RGBX;
    else
        Stop(reinterpret_cast<j_common_ptr>(&cinfo), Outcome::NotValid);
    jpeg_calc_output_dimensions(&cinfo);
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    progress.budget = blocks * kJpegPassesPerBlock + kJpegFreeWork;
    if (cinfo.output_width > JDIMENSION(picture.Width()) || cinfo.output_height > JDIMENSION(picture.Height())
        || cinfo.output_components != 4)
        Stop(reinterpret_cast<j_common_ptr>(&cinfo), Outcome::NotValid);

    // A picture of several scans is read to its end here, its budget checked as it goes.
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // One row at a time, each the picture's own: nothing is written outside it.
        std::uint8_t* row = reinterpret_cast<std::uint8_t*>(picture.Row(int(cinfo.output_scanline)));
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            Stop(reinterpret_cast<j_common_ptr>(&cinfo), Outcome::NotValid);
        if (cmyk)
            CmykToColor(row, cinfo.output_width);
        else
            ClearFiller(row, cinfo.output_width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Decoded;
}

} // namespace

void DecodeJpeg(std::span<const std::uint8_t> jpeg, Image& picture, const StopRequest& stop)
{
    if (picture.StorageKind() != Storage::Direct)
        throw PaintError(kBitmapNotValid);
    JpegErrors errors;
    JpegProgress progress;
    progress.stop = &stop;
    ThrowUnlessDecoded(DecodeRows(jpeg, picture, errors, progress));
}

} // namespace painting::bmp
