/* KXDynGridScript.js: the data grid in the browser. Each grid has one click and one key handler
   on its own element: callback answers replace its rows, pager or table inside it, and the
   element stays. The field <id>_STATE says which rows of the page shown are selected and which
   boxes are checked ("v:<render>;s:<rows>;c<column>:<rows>"); it goes with the next post.
   Commands ("page:3", "sort:1", "row:4", "cell:2:4:1") travel as a callback, or as the action
   of a submit when the application handles them with a server-side event. */
var KXDynGrid = window.KXDynGrid || {};
KXDynGrid.Grids = {};

// AColumns: per column [kind (0 text, 1 check box, 2 button, 3 link), event (0 none, 1 submit,
// 2 callback), confirmation]; ARowEvent likewise for a row click; ASelection 0 none, 1, 2 many.
KXDynGrid.Init = function (AId, ACallback, ASelection, ARowEvent, AColumns, AValidate) {
  var xElement = document.getElementById(AId);
  if (!xElement) {
    return;
  }
  KXDynGrid.Grids[AId] = { Callback: ACallback, Selection: ASelection, RowEvent: ARowEvent, Columns: AColumns,
      Validate: AValidate };
  if (xElement.KXGridHooked) {
    return;
  }
  xElement.KXGridHooked = true;
  xElement.addEventListener("click", function (AEvent) {
    KXDynGrid.OnClick(AId, AEvent);
  });
  xElement.addEventListener("keydown", function (AEvent) {
    KXDynGrid.OnKeyDown(AId, AEvent);
  });
};

// The nearest element from ANode up to the grid that carries the attribute AName.
KXDynGrid.Closest = function (AId, ANode, AName) {
  for (var xNode = ANode; xNode && xNode.id != AId; xNode = xNode.parentNode) {
    if (xNode.getAttribute && xNode.getAttribute(AName) !== null) {
      return xNode;
    }
  }
  return null;
};

KXDynGrid.Row = function (AId, ANode) {
  for (var xNode = ANode; xNode && xNode.id != AId; xNode = xNode.parentNode) {
    if (xNode.tagName == "TR" && xNode.id && xNode.id.indexOf(AId + "_R") == 0) {
      return xNode;
    }
  }
  return null;
};

KXDynGrid.Rows = function (AId) {
  var xResult = [];
  var xRows = document.getElementById(AId).getElementsByTagName("tr");
  for (var i = 0; i < xRows.length; i++) {
    if (xRows[i].id && xRows[i].id.indexOf(AId + "_R") == 0) {
      xResult.push(xRows[i]);
    }
  }
  return xResult;
};

KXDynGrid.RowIndex = function (AId, ARow) {
  return parseInt(ARow.id.substring(AId.length + 2), 10);
};

// The state field from what the page shows: the render it names stays, the rows are counted again.
KXDynGrid.WriteState = function (AId) {
  var xField = document.getElementById(AId + "_STATE");
  var xGrid = KXDynGrid.Grids[AId];
  if (!xField || !xGrid) {
    return;
  }
  var xState = xField.value.split(";")[0];
  var xRows = KXDynGrid.Rows(AId);
  var xSelected = [];
  var xChecked = {};
  var c;
  for (c = 0; c < xGrid.Columns.length; c++) {
    if (xGrid.Columns[c][0] == 1) {
      xChecked[c] = [];
    }
  }
  for (var i = 0; i < xRows.length; i++) {
    var xIndex = KXDynGrid.RowIndex(AId, xRows[i]);
    if (xRows[i].getAttribute("aria-selected") == "true") {
      xSelected.push(xIndex);
    }
    var xBoxes = xRows[i].getElementsByTagName("input");
    for (var b = 0; b < xBoxes.length; b++) {
      var xColumn = xBoxes[b].getAttribute("data-kx-col");
      if (xColumn !== null && xBoxes[b].checked && xChecked[xColumn]) {
        xChecked[xColumn].push(xIndex);
      }
    }
  }
  if (xGrid.Selection) {
    xState += ";s:" + xSelected.join(".");
  }
  for (c in xChecked) {
    xState += ";c" + c + ":" + xChecked[c].join(".");
  }
  xField.value = xState;
  AddChangedControl(AId + "_STATE");
};

KXDynGrid.Select = function (AId, ARow, AToggle) {
  var xGrid = KXDynGrid.Grids[AId];
  if (!xGrid.Selection) {
    return;
  }
  var xWas = ARow.getAttribute("aria-selected") == "true";
  if (!(AToggle && xGrid.Selection == 2)) {
    var xRows = KXDynGrid.Rows(AId);
    for (var i = 0; i < xRows.length; i++) {
      xRows[i].setAttribute("aria-selected", "false");
    }
    xWas = false;
  }
  ARow.setAttribute("aria-selected", xWas ? "false" : "true");
  KXDynGrid.WriteState(AId);
};

// The row that takes the keyboard: one row of the table is in the tab order at a time.
KXDynGrid.FocusRow = function (AId, ARow) {
  var xRows = KXDynGrid.Rows(AId);
  for (var i = 0; i < xRows.length; i++) {
    xRows[i].setAttribute("tabindex", xRows[i] == ARow ? "0" : "-1");
  }
  ARow.focus();
};

// AHow: 1 submits the page with the grid as the action, 2 calls back.
KXDynGrid.Command = function (AId, ACommand, AHow, AConfirmation) {
  var xGrid = KXDynGrid.Grids[AId];
  KXDynGrid.WriteState(AId);
  if (AHow == 1) {
    SubmitClickConfirm(AId, ACommand, xGrid.Validate, AConfirmation);
    return;
  }
  if (AConfirmation && !window.confirm(AConfirmation)) {
    return;
  }
  executeAjaxEvent("&kx_param=" + encodeURIComponent(ACommand), document.getElementById(AId), xGrid.Callback, true,
      false, true);
};

KXDynGrid.OnClick = function (AId, AEvent) {
  var xGrid = KXDynGrid.Grids[AId];
  var xTarget = AEvent.target || AEvent.srcElement;
  var xPage = KXDynGrid.Closest(AId, xTarget, "data-kx-page");
  if (xPage) {
    if (!xPage.disabled) {
      KXDynGrid.Command(AId, "page:" + xPage.getAttribute("data-kx-page"), 2, "");
    }
    return;
  }
  var xSort = KXDynGrid.Closest(AId, xTarget, "data-kx-sort");
  if (xSort) {
    KXDynGrid.Command(AId, "sort:" + xSort.getAttribute("data-kx-sort"), 2, "");
    return;
  }
  var xRow = KXDynGrid.Row(AId, xTarget);
  if (!xRow) {
    return;
  }
  var xIndex = KXDynGrid.RowIndex(AId, xRow);
  var xCell = KXDynGrid.Closest(AId, xTarget, "data-kx-col");
  if (xCell) {
    var xColumn = parseInt(xCell.getAttribute("data-kx-col"), 10);
    var xDef = xGrid.Columns[xColumn];
    if (xCell.tagName == "A") {
      AEvent.preventDefault();
    }
    if (xDef[0] == 1) {
      KXDynGrid.WriteState(AId);
      if (xDef[1]) {
        KXDynGrid.Command(AId, "cell:" + xColumn + ":" + xIndex + ":" + (xCell.checked ? "1" : "0"), xDef[1], "");
      }
    } else if (xDef[1]) {
      KXDynGrid.Command(AId, "cell:" + xColumn + ":" + xIndex, xDef[1], xDef[2]);
    }
    return;
  }
  // A link to an address (or another control of the cell's own) does its own thing.
  for (var xNode = xTarget; xNode && xNode != xRow; xNode = xNode.parentNode) {
    if (/^(A|BUTTON|INPUT|SELECT|TEXTAREA)$/.test(xNode.tagName)) {
      return;
    }
  }
  KXDynGrid.Select(AId, xRow, AEvent.ctrlKey || AEvent.metaKey);
  KXDynGrid.FocusRow(AId, xRow);
  if (xGrid.RowEvent) {
    KXDynGrid.Command(AId, "row:" + xIndex, xGrid.RowEvent, "");
  }
};

KXDynGrid.OnKeyDown = function (AId, AEvent) {
  var xTarget = AEvent.target || AEvent.srcElement;
  var xRow = KXDynGrid.Row(AId, xTarget);
  // Keys on a cell's own control (a box, a button) are that control's.
  if (!xRow || xRow != xTarget) {
    return;
  }
  var xRows = KXDynGrid.Rows(AId);
  var xAt = xRows.indexOf(xRow);
  var xGrid = KXDynGrid.Grids[AId];
  var xTo = null;
  switch (AEvent.key) {
    case "ArrowDown":
      xTo = xRows[Math.min(xAt + 1, xRows.length - 1)];
      break;
    case "ArrowUp":
      xTo = xRows[Math.max(xAt - 1, 0)];
      break;
    case "Home":
      xTo = xRows[0];
      break;
    case "End":
      xTo = xRows[xRows.length - 1];
      break;
    case " ":
    case "Spacebar":
      KXDynGrid.Select(AId, xRow, true);
      break;
    case "Enter":
      KXDynGrid.Select(AId, xRow, false);
      if (xGrid.RowEvent) {
        KXDynGrid.Command(AId, "row:" + KXDynGrid.RowIndex(AId, xRow), xGrid.RowEvent, "");
      }
      break;
    case "PageDown":
    case "PageUp":
      var xButton = document.getElementById(AId + (AEvent.key == "PageDown" ? "_NEXT" : "_PREV"));
      if (xButton && !xButton.disabled) {
        KXDynGrid.Command(AId, "page:" + xButton.getAttribute("data-kx-page"), 2, "");
      }
      break;
    default:
      return;
  }
  AEvent.preventDefault();
  if (xTo) {
    KXDynGrid.FocusRow(AId, xTo);
  }
};
