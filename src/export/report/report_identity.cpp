// The block under the page's title that names the set the page belongs to:
// the same identity manifest.txt gives and --verify reads back from here.
#include <string>

#include "export/common/file_names.h"
#include "export/report/report_sections.h"

void WriteSetIdentity(HtmlWriter& h, const ReportIdentity& id) {
  if (id.SetId.empty()) return;
  h.Raw("<div class=\"note\" id=\"set-identity\" style=\"border:1px solid #bbb;padding:4px 8px;margin:.6em 0\">"
        "<b>Set</b> <code id=\"set-id\" style=\"word-break:break-all\">");
  h.Text(id.SetId);
  h.Raw("</code><br/>Exported ");
  std::string time = id.Time;
  if (time.size() == 20 && time[10] == 'T') time = time.substr(0, 10) + " " + time.substr(11, 8) + " UTC";
  h.Text(time);
  h.Raw(" by ");
  h.Text(id.Tool);
  if (!id.Commit.empty()) {
    h.Raw(", commit ");
    h.Text(id.Commit);
  }
  h.Put(", from %llu results file%s. ", static_cast<unsigned long long>(id.Inputs), id.Inputs == 1 ? "" : "s");
  h.Raw("The set is the files named in ");
  h.Text(kManifestName);
  h.Raw(" beside this page; <code>iatstudy-export --verify</code> with this folder checks that they are all there "
        "as written.</div>\n");
}
