// Discipline, health and security records, communications, the library,
// alumni and graduation.
import { domainClient, opt, partArgs, type ActionResult, type Doc, type ListPart, type ListWindow } from './core';

const records = domainClient('school');
const communications = domainClient('communications');
const library = domainClient('library');
const alumni = domainClient('alumni');
const graduation = domainClient('graduation');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;
type Done = ActionResult<Doc | undefined>;
type Filters = Doc | null | undefined;

export const disciplineGet = (filters?: Filters) => records<List>('discipline_get_cmd', { filters: opt(filters) });
export const disciplineGetStats = (orgId?: string | null) =>
  records<One>('discipline_get_stats_cmd', { orgId: opt(orgId) });
export const disciplineCreate = (input: Doc) => records<One>('discipline_create_cmd', { input });
export const disciplineUpdate = (recordId: string, input: Doc) =>
  records<One>('discipline_update_cmd', { recordId, input });
export const disciplineDelete = (recordId: string) => records<Done>('discipline_delete_cmd', { recordId });

export const healthGet = (filters?: Filters) => records<List>('health_get_cmd', { filters: opt(filters) });
export const healthGetStats = (orgId?: string | null) => records<One>('health_get_stats_cmd', { orgId: opt(orgId) });
export const healthCreate = (input: Doc) => records<One>('health_create_cmd', { input });
export const healthUpdate = (recordId: string, input: Doc) => records<One>('health_update_cmd', { recordId, input });
export const healthDelete = (recordId: string) => records<Done>('health_delete_cmd', { recordId });

export const securityGet = (filters?: Filters) => records<List>('security_get_cmd', { filters: opt(filters) });
export const securityGetStats = (orgId?: string | null) =>
  records<One>('security_get_stats_cmd', { orgId: opt(orgId) });
export const securityCreate = (input: Doc) => records<One>('security_create_cmd', { input });
export const securityUpdate = (recordId: string, input: Doc) =>
  records<One>('security_update_cmd', { recordId, input });
export const securityDelete = (recordId: string) => records<Done>('security_delete_cmd', { recordId });

export const communicationsGetStats = () => communications<One>('communications_get_stats_cmd', {});
export const communicationsGet = (filters?: { kind?: string | null; status?: string | null } | null) =>
  communications<List>('communications_get_cmd', { filters: opt(filters) });
export const communicationsCreate = (input: Doc) => communications<One>('communications_create_cmd', { input });
export const communicationsUpdate = (recordId: string, input: Doc) =>
  communications<One>('communications_update_cmd', { recordId, input });
export const communicationsDelete = (recordId: string) =>
  communications<Done>('communications_delete_cmd', { recordId });

export const libraryGetStats = () => library<One>('library_get_stats_cmd', {});
export const libraryGetBooks = (filters?: { category?: string | null } | null) =>
  library<List>('library_get_books_cmd', { filters: opt(filters) });
type LoanFilters = { status?: string | null } | null;
/** With a part: the loans lent last that hold the search, by due date. */
export function libraryGetLoans(filters?: LoanFilters): Promise<List>;
export function libraryGetLoans(filters: LoanFilters | undefined, part: ListPart): Promise<ActionResult<ListWindow>>;
export function libraryGetLoans(filters?: LoanFilters, part?: ListPart) {
  return library('library_get_loans_cmd', { filters: opt(filters), ...(part ? partArgs(part) : {}) });
}
export const libraryCreateBook = (input: Doc) => library<One>('library_create_book_cmd', { input });
export const libraryCreateLoan = (input: Doc) => library<One>('library_create_loan_cmd', { input });
export const libraryUpdateBook = (bookId: string, input: Doc) =>
  library<One>('library_update_book_cmd', { bookId, input });
export const libraryDeleteBook = (bookId: string) => library<Done>('library_delete_book_cmd', { bookId });
export const libraryReturnLoan = (loanId: string, fine?: number | null) =>
  library<One>('library_return_loan_cmd', { loanId, fine: opt(fine) });
export const libraryDeleteLoan = (loanId: string) => library<Done>('library_delete_loan_cmd', { loanId });

export const alumniGetStats = () => alumni<One>('alumni_get_stats_cmd', {});
export const alumniGet = (filters?: { kind?: string | null; educationLevel?: string | null } | null) =>
  alumni<List>('alumni_get_cmd', { filters: opt(filters) });
export const alumniCreate = (input: Doc) => alumni<One>('alumni_create_cmd', { input });
export const alumniUpdate = (recordId: string, input: Doc) => alumni<One>('alumni_update_cmd', { recordId, input });
export const alumniDelete = (recordId: string) => alumni<Done>('alumni_delete_cmd', { recordId });

export const graduationGetStats = () => graduation<One>('graduation_get_stats_cmd', {});
export const graduationGet = (filters?: { status?: string | null; educationLevel?: string | null } | null) =>
  graduation<List>('graduation_get_cmd', { filters: opt(filters) });
export const graduationCreate = (input: Doc) => graduation<One>('graduation_create_cmd', { input });
export const graduationUpdate = (recordId: string, input: Doc) =>
  graduation<One>('graduation_update_cmd', { recordId, input });
export const graduationDelete = (recordId: string) => graduation<Done>('graduation_delete_cmd', { recordId });
