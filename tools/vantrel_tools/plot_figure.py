"""vantrel-plot's pictures: matplotlib loaded without a display, the figure
at its size, texts that fit, the legend above the axes, and the picture
saved; and the plot's errors."""

import os
import sys
import textwrap
import warnings


class PlotError(Exception):
    """What vantrel-plot cannot draw: one line on standard error, status 2."""


class MissingDependency(Exception):
    """A Debian package vantrel-plot needs is missing or cannot be loaded."""


def load_matplotlib():
    """matplotlib's Figure class and the canvas that draws it without a
    display."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        # Text stays text in SVG and PDF files, for journals' editors.
        matplotlib.rcParams["svg.fonttype"] = "none"
        matplotlib.rcParams["pdf.fonttype"] = 42
        # Names, titles and labels are plain text: a "$" is a dollar sign.
        matplotlib.rcParams["text.parse_math"] = False
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except (ImportError, SystemError) as error:
        # Out of memory inside the import system, Python can fail to make
        # even the MemoryError and raise SystemError ("returned NULL
        # without setting an exception") instead.
        if isinstance(error, ModuleNotFoundError) or str(error).startswith("No module named"):
            raise MissingDependency(
                "matplotlib is missing: install the Debian package python3-matplotlib"
            ) from None
        # Installed but not loadable: a broken installation, or too little
        # memory to map its libraries (a tight ulimit -v).
        reason = (str(error).splitlines() or [type(error).__name__])[0]
        raise MissingDependency(
            "matplotlib cannot be loaded (too little memory, "
            "or a broken installation): %s" % reason
        ) from None
    return Figure, FigureCanvasAgg


FORMATS = {".png": "png", ".pdf": "pdf", ".svg": "svg"}


def picture_format(path):
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise PlotError("%s: the picture's name must end in .png, .pdf or .svg" % path)
    return FORMATS[extension]


# The largest picture drawn: matplotlib's limit each way, and a limit on
# all pixels that keeps its memory in bounds (at 4 bytes a pixel).
MAX_PIXELS = 2**16 - 1

MAX_ALL_PIXELS = 10**8

# The smallest picture, in inches, that holds the axes with text of at
# least 6 points (at 1 x 0.75 in the layout leaves the axes no room).
MIN_INCHES = (1.5, 1.1)


def new_figure(options):
    width, height, inches, _ = options.size
    if not inches:
        width, height = width / options.dpi, height / options.dpi
    if (
        max(width, height) * options.dpi > MAX_PIXELS
        or width * height * options.dpi**2 > MAX_ALL_PIXELS
    ):
        raise PlotError(
            "--size %s at --dpi %d is %.0f x %.0f pixels; a picture "
            "has at most %d pixels each way and %d million in all"
            % (
                options.size[3],
                options.dpi,
                width * options.dpi,
                height * options.dpi,
                MAX_PIXELS,
                MAX_ALL_PIXELS // 10**6,
            )
        )
    if width < MIN_INCHES[0] or height < MIN_INCHES[1]:
        raise PlotError(
            "--size %s at --dpi %d is %.3g x %.3g in, too small for "
            "text of 6 points: a picture is at least %g x %g in; "
            "lower --dpi or give the size in inches (--size 3.5x2.6in)"
            % (options.size[3], options.dpi, width, height, MIN_INCHES[0], MIN_INCHES[1])
        )
    Figure, Canvas = load_matplotlib()
    figure = Figure(figsize=(width, height), dpi=options.dpi, layout="constrained")
    # Narrow margins between the texts, so that a small picture keeps most
    # of its height for the axes.
    figure.get_layout_engine().set(h_pad=0.02, w_pad=0.02, hspace=0, wspace=0)
    Canvas(figure)
    # Text about 8 points high in a 3.5 in column, 10 from 4.2 in up.
    return figure, max(6.0, min(10.0, 2.4 * width))


def wrap(text, length_in, font_size):
    """text in lines that fit length_in inches at font_size."""
    characters = int(length_in * 72 / (0.55 * font_size))
    return "\n".join(textwrap.wrap(text, max(characters, 20)))


# A legend entry's marker and the spaces around it, in characters.
LEGEND_ENTRY_EXTRA = 4


def legend_columns(labels, width_in, font_size):
    """As many legend entries side by side as fit in width_in inches."""
    entry_widths = [(len(label) + LEGEND_ENTRY_EXTRA) * 0.55 * font_size / 72 for label in labels]
    columns = len(labels)
    while columns > 1 and sum(sorted(entry_widths)[-columns:]) > width_in:
        columns -= 1
    return columns


def set_axis_labels(axes, figure, options, x_label, y_label, font_size):
    """The axis labels, --xlabel and --ylabel instead where given ("" for
    none), wrapped to the picture."""
    if options.xlabel is not None:
        x_label = options.xlabel
    if options.ylabel is not None:
        y_label = options.ylabel
    axes.set_xlabel(
        wrap(x_label, 0.9 * figure.get_figwidth(), font_size), fontsize=font_size, labelpad=2
    )
    axes.set_ylabel(
        wrap(y_label, 0.85 * figure.get_figheight(), font_size), fontsize=font_size, labelpad=2
    )


def set_title(figure, options, default, font_size):
    """The picture's title: --title instead of the default, none for
    --title ""."""
    title = default if options.title is None else options.title
    if title:
        figure.suptitle(
            wrap(title, figure.get_figwidth(), font_size * 0.95), fontsize=font_size * 0.95
        )


def legend_above(axes, figure, options, title, font_size):
    """The legend above the axes, so that it never hides a point, with its
    entries side by side in as few rows as fit the width."""
    handles, labels = axes.get_legend_handles_labels()
    if not handles:
        return
    size = font_size * 0.85
    axes.legend(
        title=title or None,
        loc="lower center",
        bbox_to_anchor=(0.5, 1.0),
        ncol=legend_columns(labels, 0.95 * figure.get_figwidth(), size),
        fontsize=size,
        title_fontsize=size,
        frameon=False,
        borderaxespad=0.2,
        borderpad=0.2,
        handlelength=1.5,
        handletextpad=0.4,
        columnspacing=1.0,
        labelspacing=0.2,
    )


def drawn_texts(figure):
    """Every text of the figure that is drawn: titles, axis labels, legend
    texts and the labels of the ticks inside the axes' limits."""
    texts = [figure._suptitle] if figure._suptitle else []
    for axes in figure.axes:
        texts += [axes.title, axes.xaxis.label, axes.yaxis.label]
        legend = axes.get_legend()
        if legend:
            texts += [legend.get_title()] + legend.get_texts()
        for axis in (axes.xaxis, axes.yaxis):
            low, high = sorted(axis.get_view_interval())
            span = (high - low) or 1.0
            for tick in axis.get_major_ticks():
                if low - 1e-9 * span <= tick.get_loc() <= high + 1e-9 * span:
                    texts.append(tick.label1)
    return [text for text in texts if text.get_visible() and text.get_text()]


def overflowing_texts(figure):
    """The drawn texts that stick out of the figure, after drawing: [] when
    nothing is cut off."""
    renderer = figure.canvas.get_renderer()
    inside = figure.bbox
    tolerance = 0.5  # pixels
    return [
        text.get_text()
        for text in drawn_texts(figure)
        if not (
            inside.x0 - tolerance <= text.get_window_extent(renderer).x0
            and text.get_window_extent(renderer).x1 <= inside.x1 + tolerance
            and inside.y0 - tolerance <= text.get_window_extent(renderer).y0
            and text.get_window_extent(renderer).y1 <= inside.y1 + tolerance
        )
    ]


def save(figure, path, dpi):
    kind = picture_format(path)
    # matplotlib's own warnings (a layout that found no room) become one
    # line each of ours, each said once.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        figure.canvas.draw()
        for text in overflowing_texts(figure):
            print(
                "vantrel-plot: warning: %r does not fit in the picture; make it "
                "larger or the text shorter" % text,
                file=sys.stderr,
            )
        try:
            figure.savefig(path, dpi=dpi, format=kind)
        except OSError as error:
            raise PlotError("%s: %s" % (path, error.strerror)) from None
    for message in dict.fromkeys(str(warning.message).splitlines()[0] for warning in caught):
        print("vantrel-plot: warning: %s" % message, file=sys.stderr)
