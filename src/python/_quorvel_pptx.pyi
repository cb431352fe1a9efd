"""Open, read, render, edit and save PPTX presentations, and exchange Yjs v1 collaboration
updates with peers.

Units used throughout:

- lengths of slides and shapes: EMU (English Metric Units), 914400 per inch, 12700 per point,
  9525 per pixel at 96 dpi;
- font sizes and stroke widths: points;
- text offsets and lengths: UTF-16 code units; every paragraph of a story ends with a paragraph
  mark that takes one unit;
- rendering (display lists and PNG): pixels at 96 per inch, times `scale`;
- shape rotation: degrees (DrawingML stores 60000ths of a degree);
- adjust values: fractions of the shape's size (DrawingML stores 100000ths: 0.5 is 50000);
- colours: "#rrggbb" texts.
"""

import os
from typing import Any, Iterator, Literal, TypedDict, final

__version__: str
MAX_COLLABORATION_BYTES: int
"""The largest update `Presentation.apply_update` accepts, in bytes (67108864)."""

StrPath = str | os.PathLike[str]
SlideRef = int | str
"""A slide by its index in deck order (int, from 0) or by its id (str)."""

class Limits(TypedDict, total=False):
    """Resource limits of one opening, counted over every part read; a missing key keeps its
    default."""

    max_xml_bytes: int  # default 134217728
    max_xml_events: int  # default 4000000
    max_xml_text_bytes: int  # default 134217728
    max_xml_depth: int  # default 256
    max_attributes_per_element: int  # default 1024
    max_attribute_bytes: int  # default 4194304
    max_relationships: int  # default 250000
    max_shapes: int  # default 100000
    max_paragraphs: int  # default 500000
    max_runs: int  # default 2000000
    max_comments: int  # default 100000

# Exceptions. Every engine error is a PptxError; bad arguments raise TypeError, OverflowError
# (an integer outside its argument's range), ValueError, KeyError or IndexError. PanicException
# derives from BaseException and is not in __all__.

class PptxError(Exception):
    """Base class for every error raised by the engine."""

class StaleProposalError(PptxError):
    """Proposal targets changed before acceptance."""

class ExportError(PptxError):
    """The engine refused a structured export's options or content."""

class ParseError(PptxError):
    """The presentation could not be read."""

class RangeError(PptxError):
    """A slide, shape, or text index was out of bounds."""

class RenderError(PptxError):
    """Layout failed or exceeded a resource limit."""

class InvalidUpdateError(PptxError):
    """A peer sent an invalid collaboration update."""

class CollaborativeStateError(PptxError):
    """The local collaborative state is invalid."""

class NotCollaborativeError(PptxError):
    """The operation requires a collaborative presentation."""

class PanicException(BaseException):
    """The engine met a fault it cannot turn into an ordinary error, or a Presentation was used
    on a thread other than the one that opened it (the message says which). It derives from
    BaseException, so `except Exception` does not catch it; the deck stays usable on its own
    thread. Not in `__all__`."""

# Plain data: copies made when read, never changed by later edits.

@final
class Deck:
    """The whole deck as plain data, as of one moment."""

    @property
    def width_emu(self) -> int:
        """Slide width, EMU (914400 per inch)."""
    @property
    def height_emu(self) -> int:
        """Slide height, EMU."""
    @property
    def slides(self) -> list[Slide]:
        """The slides in deck order."""
    def __len__(self) -> int: ...

@final
class Slide:
    """One slide as plain data: its id, place, layout, shapes and text, as of the read."""

    @property
    def id(self) -> str:
        """The slide's id ("slide:0:256"), stable within one opening; methods that take a slide
        accept it."""
    @property
    def index(self) -> int:
        """Position in deck order, from 0."""
    @property
    def name(self) -> str | None:
        """The slide's name as the file stores it, or None."""
    @property
    def layout(self) -> str | None:
        """Part path of the slide's layout."""
    @property
    def part_path(self) -> str | None:
        """Part path in the source package; None for a slide added since opening."""
    @property
    def shapes(self) -> list[Shape]:
        """Top-level shapes in slide order."""
    @property
    def text(self) -> str:
        """The text of every shape that has some, in shape order, one per line."""
    def __len__(self) -> int: ...

@final
class Shape:
    """One shape of a slide's shape tree as plain data. Positions and sizes are EMU."""

    @property
    def id(self) -> str:
        """The shape's id ("slide:0:256:shape:1"), stable within one opening."""
    @property
    def name(self) -> str:
        """The shape's name as the file stores it."""
    @property
    def kind(self) -> str:
        """"shape", "picture", "graphicFrame" or "group"."""
    @property
    def x(self) -> int:
        """EMU. A placeholder that takes its box from its layout reads 0 here."""
    @property
    def y(self) -> int:
        """EMU."""
    @property
    def width(self) -> int:
        """EMU."""
    @property
    def height(self) -> int:
        """EMU."""
    @property
    def rotation(self) -> float:
        """Degrees, clockwise."""
    @property
    def flip_h(self) -> bool:
        """Mirrored left to right."""
    @property
    def flip_v(self) -> bool:
        """Mirrored top to bottom."""
    @property
    def geometry(self) -> str:
        """Preset geometry name (rect, roundRect, ellipse, ...)."""
    @property
    def adjustments(self) -> dict[str, float]:
        """Adjust values as fractions (0.5 for DrawingML's 50000)."""
    @property
    def fill_color(self) -> str | None:
        """"#rrggbb" of a solid fill, resolved through the theme."""
    @property
    def outline_color(self) -> str | None:
        """"#rrggbb" of the outline, resolved through the theme."""
    @property
    def placeholder(self) -> str | None:
        """Placeholder type: "title", "ctrTitle", "subTitle", "body", "obj", ..."""
    @property
    def media_path(self) -> str | None:
        """Part path of a picture's media."""
    @property
    def stories(self) -> list[Story]:
        """The shape's text flows (one per table cell for a table)."""
    @property
    def children(self) -> list[Shape]:
        """Members of a group, in order."""
    @property
    def text(self) -> str:
        """The text of its stories and its group members, one per line."""

@final
class Story:
    """One editable text flow. Text offsets are UTF-16 code units, and every
    paragraph ends with a pilcrow that occupies one of them."""

    @property
    def id(self) -> str:
        """The story's id ("story:slide:0:256:shape:1:0"), as the text edits take it."""
    @property
    def length(self) -> int:
        """UTF-16 code units, one paragraph mark per paragraph included."""
    @property
    def paragraphs(self) -> list[Paragraph]:
        """The paragraphs in order; each ends with a paragraph mark of one UTF-16 unit."""
    @property
    def text(self) -> str:
        """The paragraphs' texts joined with "\\n"."""

@final
class Paragraph:
    """One paragraph of a story as plain data."""

    @property
    def id(self) -> str:
        """The paragraph's id within its story."""
    @property
    def alignment(self) -> str | None:
        """"l", "ctr", "r", "just", "justLow", "dist" or "thaiDist"; None when inherited."""
    @property
    def level(self) -> int:
        """Outline level, from 0."""
    @property
    def runs(self) -> list[TextRun]:
        """The styled runs of text, in order."""
    @property
    def text(self) -> str:
        """The runs' texts joined; a line break shows as "\\n". UTF-16 length = the paragraph's units
        without its mark."""

@final
class TextRun:
    """One styled run of text inside a paragraph."""

    @property
    def text(self) -> str:
        """The run's text; a line break shows as "\\n"."""
    @property
    def bold(self) -> bool | None:
        """Bold as the run states it; None when inherited."""
    @property
    def italic(self) -> bool | None:
        """Italic as the run states it; None when inherited."""
    @property
    def font_size(self) -> float | None:
        """Points."""
    @property
    def color(self) -> str | None:
        """"#rrggbb"."""
    @property
    def font_family(self) -> str | None:
        """The typeface the run names, as written ("Arial", or a theme reference such as "+mn-lt");
        None when inherited. A `DisplayList` names the registered family each run was laid out
        with."""
    @property
    def underline(self) -> str | None:
        """DrawingML underline kind ("sng", "dbl", ...)."""

@final
class Rect:
    """A shape's box in English Metric Units."""

    @property
    def x(self) -> int:
        """Left edge, EMU."""
    @property
    def y(self) -> int:
        """Top edge, EMU."""
    @property
    def width(self) -> int:
        """Width, EMU."""
    @property
    def height(self) -> int:
        """Height, EMU."""

@final
class Stroke:
    """A shape's outline: colour and width (points)."""

    @property
    def color(self) -> str | None:
        """"#rrggbb"."""
    @property
    def width_pt(self) -> float | None:
        """Line width in points."""

@final
class Media:
    """One embedded binary part, such as a slide's image."""

    @property
    def path(self) -> str:
        """Part path in the package."""
    @property
    def content_type(self) -> str:
        """The part's content type ("image/png", ...)."""
    @property
    def bytes(self) -> bytes:
        """The part's bytes as stored in the package."""
    def write(self, path: StrPath) -> None:
        """Write the bytes to the file at `path` (replacing it)."""
    def __len__(self) -> int: ...

@final
class Comment:
    """One slide comment (legacy or modern) as plain data."""

    @property
    def id(self) -> str:
        """The comment's id, as the comment methods take it."""
    @property
    def slide_id(self) -> str:
        """The id of the slide it is on."""
    @property
    def author(self) -> str:
        """The author's name."""
    @property
    def initials(self) -> str:
        """The author's initials; empty when none are stored."""
    @property
    def text(self) -> str:
        """The comment's text."""
    @property
    def created(self) -> str | None:
        """The creation time as stored (ISO 8601 in decks PowerPoint wrote)."""
    @property
    def x(self) -> int:
        """Anchor position, EMU."""
    @property
    def y(self) -> int:
        """Anchor position, EMU."""
    @property
    def parent_id(self) -> str | None:
        """The comment this one replies to."""
    @property
    def resolved(self) -> bool:
        """Whether the comment is resolved (modern comments only; legacy ones read False)."""

@final
class DisplayList:
    """A laid-out slide as the renderer's display list, for hosts that paint it
    themselves; [`PyPresentation::render_png`] rasterizes it here instead."""

    @property
    def width(self) -> float:
        """Pixels at 96 dpi."""
    @property
    def height(self) -> float:
        """Pixels at 96 dpi."""
    @property
    def contract_version(self) -> int:
        """The version of the display list's JSON form."""
    @property
    def json(self) -> str:
        """The display list as JSON: contractVersion, width, height, background, primitives;
        coordinates in pixels."""
    def to_dict(self) -> dict[str, Any]:
        """The display list's JSON parsed into Python values."""
    def write(self, path: StrPath) -> None:
        """Write the JSON to the file at `path` (replacing it)."""
    def __len__(self) -> int:
        """Number of primitives."""

@final
class Png:
    """One rasterized slide."""

    @property
    def width(self) -> int:
        """Pixels: the slide width in EMU / 9525 * scale, rounded up."""
    @property
    def height(self) -> int:
        """Pixels."""
    @property
    def skipped_images(self) -> int:
        """Pictures the backend could not draw: bytes missing from the package,
        undecodable, or past its budget."""
    @property
    def bytes(self) -> bytes:
        """The PNG file."""
    def write(self, path: StrPath) -> None:
        """Write the PNG file to `path` (replacing it)."""
    def __len__(self) -> int: ...

# Results of single edits.

@final
class SlideEdit:
    """Where a slide moved. A missing index means the slide did not exist on that
    side of the edit."""

    @property
    def slide_id(self) -> str:
        """The slide's id."""
    @property
    def from_index(self) -> int | None:
        """Its index before the edit; None for a new slide."""
    @property
    def to_index(self) -> int | None:
        """Its index after the edit; None for a deleted slide."""

@final
class ShapeEdit:
    """The shape an edit added or removed."""

    @property
    def slide_id(self) -> str:
        """The id of the shape's slide."""
    @property
    def shape_id(self) -> str:
        """The shape's id."""
    @property
    def index(self) -> int:
        """Position in the slide's shape order."""

@final
class TransformEdit:
    """A shape's box before and after a move or resize, EMU."""

    @property
    def slide_id(self) -> str:
        """The id of the shape's slide."""
    @property
    def shape_id(self) -> str:
        """The shape's id."""
    @property
    def before(self) -> Rect:
        """The box before the edit, EMU."""
    @property
    def after(self) -> Rect:
        """The box after the edit, EMU."""

@final
class FillEdit:
    """A shape's solid fill before and after an edit."""

    @property
    def slide_id(self) -> str:
        """The id of the shape's slide."""
    @property
    def shape_id(self) -> str:
        """The shape's id."""
    @property
    def before(self) -> str | None:
        """"#rrggbb" or None."""
    @property
    def after(self) -> str | None:
        """"#rrggbb", or None for a cleared fill."""

@final
class StrokeEdit:
    """A shape's outline before and after an edit (widths in points)."""

    @property
    def slide_id(self) -> str:
        """The id of the shape's slide."""
    @property
    def shape_id(self) -> str:
        """The shape's id."""
    @property
    def before(self) -> Stroke | None:
        """The outline before the edit; None when it had none of its own."""
    @property
    def after(self) -> Stroke | None:
        """None for a cleared outline."""

@final
class AdjustEdit:
    """Adjustments the engine clamped into their guide's legal range."""

    @property
    def slide_id(self) -> str:
        """The id of the shape's slide."""
    @property
    def shape_id(self) -> str:
        """The shape's id."""
    @property
    def before(self) -> dict[str, float]:
        """Fractions."""
    @property
    def after(self) -> dict[str, float]:
        """Fractions, as stored after clamping."""

@final
class TextEdit:
    """The affected range, in UTF-16 code units, and the text that occupied it."""

    @property
    def story_id(self) -> str:
        """The id of the edited story."""
    @property
    def start(self) -> int:
        """UTF-16 offset."""
    @property
    def end(self) -> int:
        """UTF-16 offset."""
    @property
    def text(self) -> str:
        """The text the range held before the edit (deleted or formatted), or the inserted text; a
        paragraph mark reads "\\n"."""
    def __len__(self) -> int:
        """end - start."""

@final
class CommentEdit:
    """The comment a comment edit touched."""

    @property
    def comment_id(self) -> str:
        """The comment's id."""
    @property
    def slide_id(self) -> str:
        """The id of its slide."""
    @property
    def parent_id(self) -> str | None:
        """The comment it replies to, or None."""
    @property
    def resolved(self) -> bool:
        """Whether it is resolved after the edit."""

# The live deck.

@final
class Presentation:
    """A live, editable deck. Made only by `open`, `open_path` and `open_collaborative`; it
    belongs to the thread that opened it. Iterating it, `len()` and `deck[i]` / `deck[id]` read
    its slides."""

    @staticmethod
    def open(data: bytes, *, limits: Limits | None = None) -> Presentation:
        """Open a deck from PPTX bytes. `limits` bounds the reading (see `Limits`); a package that
        cannot be read raises ParseError."""
    @staticmethod
    def open_path(path: StrPath, *, limits: Limits | None = None) -> Presentation:
        """Open the PPTX file at `path`, as `open` does with its bytes."""
    # `client_id` runs from 1 to 2**53 - 2**32 - 1; the ids above are kept for the opening
    # content of decks.
    @staticmethod
    def open_collaborative(data: bytes, *, client_id: int | None = None,
                           limits: Limits | None = None) -> Presentation:
        """Open a replica with a generated ID unless `client_id` is supplied."""

    # Identity and state.
    @property
    def client_id(self) -> int:
        """This replica's client id in collaboration updates (1 for decks from `open` and
        `open_path`)."""
    @property
    def is_collaborative(self) -> bool:
        """Whether this deck was opened with `open_collaborative`. Only then does
        it carry a client ID peers can converge against."""
    @property
    def is_edited(self) -> bool:
        """Whether the engine has accepted an edit since the deck was opened."""
    @property
    def author(self) -> str:
        """A name the host keeps on the deck ("python" at first); no edit reads it (comments take
        their author as an argument)."""
    @author.setter
    def author(self, value: str) -> None: ...
    @property
    def origin(self) -> Literal["local", "agent", "remote", "system"]:
        """One of local, agent, remote, or system. Only local edits enter the
        local undo stack."""
    @origin.setter
    def origin(self, value: str) -> None: ...
    @property
    def slide_count(self) -> int:
        """The number of slides."""
    @property
    def slide_ids(self) -> list[str]:
        """The slides' ids in deck order."""
    @property
    def width_emu(self) -> int:
        """Slide width, EMU (914400 per inch)."""
    @property
    def height_emu(self) -> int:
        """Slide height, EMU."""
    @property
    def layouts(self) -> list[str]:
        """Layout part paths, as `insert_slide` expects them."""
    @property
    def comment_flavor(self) -> Literal["legacy", "modern"]:
        """The comment parts the deck writes: "legacy" or "modern"."""
    @property
    def can_undo(self) -> bool:
        """Whether there is a local undo step."""
    @property
    def can_redo(self) -> bool:
        """Whether there is an undone step to redo."""
    def version(self) -> str:
        """The session-scoped version token of the committed deck state."""
    def __len__(self) -> int: ...
    def __getitem__(self, key: SlideRef, /) -> Slide: ...
    def __iter__(self) -> Iterator[Slide]:
        """Slides in deck order (the module iterates through `__getitem__`)."""

    # Reading.
    def snapshot(self) -> Deck:
        """Every slide at once as plain data; cheaper than reading slides one by one."""
    def slide(self, slide: SlideRef) -> Slide:
        """The slide at an index (from 0) or with an id, as plain data."""
    def story(self, story_id: str) -> Story:
        """The story with that id as plain data (KeyError when there is none)."""
    def media(self) -> list[Media]:
        """The pictures and other media parts of the package."""
    def comments(self) -> list[Comment]:
        """Every comment of the deck, replies included."""
    def read_content_json(self, request: str) -> str:
        """Request {"slideIds"?: [...]}; result {"ok", "version", "slides", "stories"} with
        story texts and UTF-16 paragraph spans."""
    def find_text_json(self, request: str) -> str:
        """Request {"text", "within"?: {"slideId", "shapeId"?, "storyId"?}, "limit"?}; result
        {"matches": [{"text", "range": {slideId, shapeId, storyId, start, end}}], "truncated",
        "version"}, ranges in UTF-16 units."""

    # Text edits; offsets are UTF-16 code units, font_size is in points, colours "#rrggbb".
    # insert_text: the keywords style the new text; without them it takes the paragraph's and
    # the placeholder's defaults. A "\n" in `text` is stored as a line break within the
    # paragraph (`Story.text` shows it as "\n", like a paragraph mark); insert_paragraph_break
    # makes a new paragraph.
    def insert_text(self, story_id: str, index: int, text: str, *, bold: bool | None = None,
                    italic: bool | None = None, font_size: float | None = None, color: str | None = None,
                    font_family: str | None = None, underline: str | None = None) -> TextEdit:
        """`index` is a UTF-16 offset into the story."""
    def delete_text(self, story_id: str, start: int, end: int) -> TextEdit:
        """Delete the UTF-16 range `start`..`end` of one paragraph. A range that takes a paragraph
        mark raises RangeError: no edit removes a paragraph mark."""
    def format_text(self, story_id: str, start: int, end: int, *, bold: bool | None = None,
                    italic: bool | None = None, font_size: float | None = None, color: str | None = None,
                    font_family: str | None = None, underline: str | None = None) -> TextEdit:
        """Apply the given styles to the UTF-16 range `start`..`end` (it may span paragraphs; their
        marks stay). `font_size` is in points, `color` "#rrggbb"."""
    def insert_paragraph_break(self, story_id: str, index: int) -> TextEdit:
        """Split the paragraph at the UTF-16 offset `index`; the new mark takes one unit."""

    # Slides and shapes; x, y, width and height are EMU.
    def insert_slide(self, index: int, *, layout: str | None = None) -> SlideEdit:
        """Insert a slide at `index` from a layout part path (`layouts`; the first master's first
        layout by default; ValueError for a path not in `layouts`). It starts without shapes."""
    def delete_slide(self, slide: SlideRef) -> SlideEdit:
        """Delete a slide given by index or id."""
    def move_slide(self, slide: SlideRef, index: int) -> SlideEdit:
        """Move a slide to position `index`."""
    def add_text_box(self, slide: SlideRef, *, x: int, y: int, width: int, height: int, text: str = ...,
                     name: str | None = None, bold: bool | None = None, italic: bool | None = None,
                     font_size: float | None = None, color: str | None = None, font_family: str | None = None,
                     underline: str | None = None) -> ShapeEdit:
        """Add a text box; `x`, `y`, `width`, `height` in EMU, `font_size` in points, `color`
        "#rrggbb"."""
    def add_shape(self, slide: SlideRef, geometry: str, *, x: int, y: int, width: int, height: int,
                  fill: str | None = None, name: str | None = None) -> ShapeEdit:
        """`geometry` is a DrawingML preset name (rect, roundRect, ellipse, rightArrow, ...)."""
    def set_shape_fill(self, slide: SlideRef, shape_id: str, color: str | None) -> FillEdit:
        """`None` clears the fill."""
    def set_shape_stroke(self, slide: SlideRef, shape_id: str, *, color: str | None = None,
                         width_pt: float | None = None) -> StrokeEdit:
        """Omitting both arguments clears the outline."""
    def set_shape_adjust(self, slide: SlideRef, shape_id: str, adjustments: dict[str, float]) -> AdjustEdit:
        """Adjust values as fractions (0.3, not 30000)."""
    def remove_shape(self, slide: SlideRef, shape_id: str) -> ShapeEdit:
        """Remove a top-level shape from its slide."""
    def move_shape(self, slide: SlideRef, shape_id: str, x: int, y: int) -> TransformEdit:
        """Move a shape's top-left corner to (`x`, `y`), EMU. A placeholder without a box of its
        own or from its layout is given a size first (resize_shape or set_shape_rect)."""
    def resize_shape(self, slide: SlideRef, shape_id: str, width: int, height: int) -> TransformEdit:
        """Set a shape's size, EMU (positive)."""
    def set_shape_rect(self, slide: SlideRef, shape_id: str, x: int, y: int, width: int,
                       height: int) -> TransformEdit:
        """Set a shape's position and size, EMU."""

    # Comments; x and y are EMU, created is stored as given.
    def add_comment(self, slide: SlideRef, text: str, *, author: str, initials: str = "", created: str,
                    x: int = 0, y: int = 0) -> CommentEdit:
        """Add a comment to a slide; `x`, `y` anchor it (EMU; legacy comments keep them to the
        nearest eighth of a point, 1587.5 EMU, as their parts store them), `created` is stored
        as given (ISO 8601, say)."""
    def reply_to_comment(self, comment_id: str, text: str, *, author: str, initials: str = "",
                         created: str) -> CommentEdit:
        """Reply to a comment (modern comments only)."""
    def set_comment_status(self, comment_id: str, resolved: bool = True) -> CommentEdit:
        """Mark a comment resolved or open again (modern comments only)."""
    def remove_comment(self, comment_id: str) -> CommentEdit:
        """Remove a comment and its replies."""
    def set_comment_flavor(self, flavor: Literal["legacy", "modern"] | str) -> str:
        """Choose "legacy" or "modern" comment parts while the deck has no comments; answers the
        flavor now in force."""

    # Undo: local edits less than 500 ms apart merge into one step.
    def undo(self) -> bool:
        """Undo the last local step; False when there was none or it no longer applies (it is then
        dropped)."""
    def redo(self) -> bool:
        """Redo the last undone step; False when there was none."""
    def add_undo_barrier(self) -> None:
        """Close the current undo step so the next edit starts a new one."""

    # Edit batches: {"expectVersion", "source"?, "history"?, "steps": [...]}, at most 128 steps.
    def validate_edits_json(self, request: str) -> str:
        """Check an edit batch as `apply_edits_json` would, changing nothing; the result says what
        would change."""
    def apply_edits_json(self, request: str) -> str:
        """Marks the deck edited only when the batch applied."""

    # Proposals: {"agentId", "note"?, "edits": [...]}, at most 64 pending.
    def propose_json(self, args: str) -> str:
        """File a proposal {"agentId", "note"?, "edits": [...]} for review without changing the
        deck; result {"ok", "id", ...}."""
    def proposals_json(self) -> str:
        """The pending proposals as JSON."""
    def preview_proposal_json(self, id: str) -> str:
        """A pending proposal and the deck as it would leave it, as JSON."""
    def accept_proposal(self, id: str, *, force: bool = False) -> bool:
        """True when the deck changed; StaleProposalError when its targets changed since it was
        filed, unless `force`."""
    def reject_proposal(self, id: str) -> bool:
        """True when a pending proposal was removed."""
    def render_proposal(self, id: str, slide: SlideRef) -> DisplayList:
        """The display list of the slide as the proposal would leave it."""

    # Fonts and rendering: register faces first; pixels are 96 per inch times `scale` (a slide
    # of W EMU is ceil(W / 9525 * scale) pixels wide). register_font returns the face's number
    # and takes at most 256 faces of at most 33554432 bytes each.
    def register_font(self, family: str, data: bytes, *, bold: bool = False, italic: bool = False) -> int:
        """Register a face for layout. Nothing is embedded in the wheel, so text
        only measures against families registered here. The face itself is not
        copied, so the engine's own size and count limits still reject one
        before it costs anything."""
    def render_slide(self, slide: SlideRef) -> DisplayList:
        """Lay out one slide against the registered faces: a DisplayList in pixels (96 per inch)."""
    def render_png(self, slide: SlideRef, *, scale: float = 1.0, background: str = "slide") -> Png:
        """Rasterize one slide to deterministic PNG bytes. Media resolve from the
        package, so only fonts need registering. `background` is "slide",
        "transparent" or a #rrggbb colour painted under the slide's own background."""

    # Exports: options {"includeNotes"?, "includeComments"?, "includeHiddenSlides"?,
    # "includeHiddenShapes"?, "includeFormatting"?, "maxBlocks"?, "maxBytes"?}.
    def export_structured_json(self, options: str) -> str:
        """The structured content of the committed deck: `{"ok": true, "version", "content"}`
        or `{"ok": false, "version", "failure"}`."""
    def export_markdown_json(self, options: str) -> str:
        """`export_structured_json` rendered as Markdown from the same read."""

    # Saving.
    def save(self) -> bytes:
        """The whole package as PPTX bytes; parts the edits did not touch are copied byte for byte."""
    # save_path, "replaced": the bytes are flushed before the rename; the new file keeps the old
    # one's permissions and, where permitted, its owner; a symbolic link is written through and
    # stays a link, but other hard links to the old file keep the old content. "in_place" is
    # taken only for an existing file whose folder refuses, for want of permission, a new file
    # or the rename; the file is cut to the new length and flushed, and a save killed midway
    # (or a full disk) may leave it unable to open. A target that is not a regular file (or a
    # link to one), or a file the caller may not write, raises OSError with nothing touched; so
    # does a new file in a read-only folder.
    def save_path(self, path: StrPath) -> Literal["replaced", "in_place"]:
        """Write the package to `path` and answer how it was written. "replaced":
        a temporary file beside it was renamed over it, so an interrupted save
        leaves the old file whole. "in_place": the folder refused a new file or
        the rename (a read-only folder, or a sticky one and a file of another
        user), so the existing file was overwritten where it stands, and an
        interrupted save leaves it partly written."""

    # Collaboration (decks from open_collaborative only): Yjs v1 updates and state vectors.
    def state_vector(self) -> bytes:
        """This replica's state vector, to hand a peer so it can compute a diff."""
    def state_as_update(self) -> bytes:
        """The whole document as one update, for a peer joining from nothing."""
    def diff(self, state_vector: bytes) -> bytes:
        """The update carrying everything the peer's state vector is missing."""
    def apply_update(self, update: bytes) -> Deck:
        """Applies a peer's update (at most MAX_COLLABORATION_BYTES); refused updates change
        nothing. Returns the deck after it."""

# Module functions: exports straight from package bytes, with default limits.

def export_pptx_structured_json(data: bytes, options: str) -> str:
    """A structured export of PPTX bytes: `{"ok": true, "content"}` or `{"ok": false, "failure"}`."""

def export_pptx_markdown_json(data: bytes, options: str) -> str:
    """`export_pptx_structured_json` rendered as Markdown."""

def render_pptx_markdown_json(content: str, options: str) -> str:
    """Renders structured content JSON as Markdown: `{"ok": true, "content"}` or
    `{"ok": false, "failure"}`."""
